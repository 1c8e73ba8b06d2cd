// The key-value store file: shared per path, delayed atomic writes, and data
// that is never silently lost.
#include "app_context/kv_store.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace murmex {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using std::chrono::milliseconds;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class KvStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("murmex-kv-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
};

TEST_F(KvStoreTest, WritesOnceAfterTheLastChangeOfABurst) {
  StoreRegistry registry(clock_);
  const auto path = dir_ / "nested" / "store.json";
  auto store = registry.open(path);
  store->set("a", 1);
  clock_->advance(milliseconds(60));
  store->set("a", 2);  // restarts the wait
  clock_->advance(milliseconds(99));
  EXPECT_FALSE(fs::exists(path));
  clock_->advance(milliseconds(1));
  ASSERT_TRUE(fs::exists(path));
  EXPECT_EQ(Json::parse(read_file(path)), Json::parse(R"({"a":2})"));
  EXPECT_EQ(clock_->pending_timers(), 0u);
  // Only the file and no leftover temporary files in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(KvStoreTest, OpensOfOnePathShareOneStoreAndReadTheFileOnce) {
  fs::create_directories(dir_);
  const auto path = dir_ / "store.json";
  std::ofstream(path) << R"({"settings":{"x":1},"other":"kept"})";
  StoreRegistry registry(clock_);
  auto first = registry.open(path);
  std::ofstream(path) << R"({"settings":"changed on disk"})";
  auto second = registry.open(dir_ / "." / "store.json");
  EXPECT_EQ(first, second);
  EXPECT_EQ(*second->get("settings"), Json::parse(R"({"x":1})"));
  second->set("settings", 5);
  registry.flush_all();
  const auto on_disk = Json::parse(read_file(path));
  EXPECT_EQ(on_disk["other"], "kept");
  EXPECT_EQ(on_disk["settings"], 5);
  EXPECT_FALSE(first->get("missing").has_value());
}

TEST_F(KvStoreTest, UnreadableFileStartsEmptyButIsKeptAside) {
  struct Case { const char* contents; bool kept; };
  const Case cases[] = {{"{\"settings\": {trunc", true}, {"[1,2]", true}, {"", false}};
  for (const auto& c : cases) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const auto path = dir_ / "settings_store.json";
    std::ofstream(path) << c.contents;
    auto store = KeyValueStore::load(path, clock_);
    EXPECT_FALSE(store->get("settings").has_value()) << c.contents;
    std::vector<fs::path> backups;
    for (auto& entry : fs::directory_iterator(dir_))
      if (entry.path().filename().string().starts_with("settings_store.unreadable-")) backups.push_back(entry.path());
    ASSERT_EQ(backups.size(), c.kept ? 1u : 0u) << c.contents;
    if (c.kept) {
      EXPECT_EQ(read_file(backups[0]), c.contents);
    }
  }
}

TEST_F(KvStoreTest, KeepAsideNeverOverwritesAnEarlierBackup) {
  auto store = KeyValueStore::load(dir_ / "s.json", clock_);
  auto a = store->keep_aside("first");
  auto b = store->keep_aside("second");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(*a, *b);
  EXPECT_EQ(read_file(*a), "first");
  EXPECT_EQ(read_file(*b), "second");
}

TEST_F(KvStoreTest, FailedWriteKeepsTheValueInMemory) {
  fs::create_directories(dir_);
  const auto blocker = dir_ / "not-a-folder";
  std::ofstream(blocker) << "x";
  auto store = KeyValueStore::load(blocker / "store.json", clock_);
  store->set("k", "v");
  EXPECT_FALSE(store->flush().ok());
  clock_->advance(milliseconds(100));  // the delayed write fails quietly
  EXPECT_EQ(*store->get("k"), "v");
}

TEST_F(KvStoreTest, ConcurrentTransactionsLoseNoChange) {
  StoreRegistry registry(clock_);
  auto store = registry.open(dir_ / "store.json");
  store->set("n", 0);
  constexpr int kThreads = 4, kRounds = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        auto lock = store->transaction();
        store->set("n", store->get("n")->get<int>() + 1);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(store->get("n")->get<int>(), kThreads * kRounds);
}

}  // namespace
}  // namespace murmex
