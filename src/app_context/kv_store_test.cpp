// The key-value store file: shared per path, delayed atomic writes, data that
// is never silently lost, and several processes sharing one file. A second
// StoreRegistry on the same file stands for another process: it has its own
// in-memory store and its own opens of the file and its lock.
#include "app_context/kv_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/testing/test_files.h"
#include "platform/atomic_file.h"

namespace murmex {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using std::chrono::milliseconds;

using test_support::read_file;

using test_support::write_file;

std::vector<fs::path> backups_in(const fs::path& folder, const std::string& stem) {
  std::vector<fs::path> found;
  for (auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().starts_with(stem + ".unreadable-")) found.push_back(entry.path());
  return found;
}

std::size_t records_containing(log::CaptureOutput& capture, std::string_view text) {
  std::size_t n = 0;
  for (const auto& record : capture.records()) n += record.message.find(text) != std::string::npos;
  return n;
}

// Whether a store's generation moved since the last call (or since it was made).
class GenerationWatch {
 public:
  explicit GenerationWatch(const KeyValueStore& store) : store_(store), seen_(store.generation()) {}
  bool operator()() {
    const std::uint64_t now = store_.generation();
    const bool changed = now != seen_;
    seen_ = now;
    return changed;
  }
  std::uint64_t seen() const { return seen_; }

 private:
  const KeyValueStore& store_;
  std::uint64_t seen_;
};

class KvStoreTest : public ::testing::Test {
 protected:
  test_support::ScratchDir dir_{"murmex_kv"};
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
};

TEST_F(KvStoreTest, WritesOnceAfterTheLastChangeOfABurst) {
  StoreRegistry registry(clock_);
  const auto path = dir_.path() / "nested" / "store.json";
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
  // Only the file and its lock file, no leftover temporary files in the folder.
  std::set<std::string> names;
  for (auto& entry : fs::directory_iterator(path.parent_path())) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"store.json", ".store.json.lock"}));
}

TEST_F(KvStoreTest, OpensOfOnePathShareOneStoreAndReadTheFileOnce) {
  const auto path = dir_.path() / "store.json";
  write_file(path, R"({"settings":{"x":1},"other":"kept"})");
  StoreRegistry registry(clock_);
  auto first = registry.open(path);
  write_file(path, R"({"settings":{"x":1},"other":"kept","added":"elsewhere"})");
  auto second = registry.open(dir_.path() / "." / "store.json");
  EXPECT_EQ(first, second);
  EXPECT_FALSE(second->get("added").has_value());  // not read again
  second->set("settings", 5);
  registry.flush_all();
  // The write goes on top of the file as it is now.
  EXPECT_EQ(Json::parse(read_file(path)), Json::parse(R"({"settings":5,"other":"kept","added":"elsewhere"})"));
  EXPECT_EQ(*first->get("added"), "elsewhere");
  EXPECT_FALSE(first->get("missing").has_value());
}

TEST_F(KvStoreTest, UnreadableFileStartsEmptyButIsKeptAside) {
  struct Case {
    const char* what;
    std::string contents;  // empty with `sparse_size`: a sparse file of that size
    std::uint64_t sparse_size;
    bool kept;
  };
  const Case cases[] = {
      {"truncated JSON", "{\"settings\": {trunc", 0, true},
      {"not an object", "[1,2]", 0, true},
      {"text after a NUL byte", std::string("{\"settings\":{}}") + '\0' + "{}", 0, true},
      {"empty", "", 0, false},
      {"larger than allowed", "", KeyValueStore::kMaxFileSize + 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::ScratchDir dir("murmex_kv_unreadable");
    const auto path = dir.path() / "settings_store.json";
    write_file(path, c.contents);
    if (c.sparse_size > 0) fs::resize_file(path, c.sparse_size);
    const auto size = fs::file_size(path);

    auto store = KeyValueStore::load(path, clock_);
    EXPECT_FALSE(store->get("settings").has_value());
    auto backups = backups_in(dir.path(), "settings_store");
    ASSERT_EQ(backups.size(), c.kept ? 1u : 0u);
    if (c.kept) {
      EXPECT_EQ(fs::file_size(backups[0]), size);
      if (c.sparse_size == 0) {
        EXPECT_EQ(read_file(backups[0]), c.contents);
      }
    }
    store->set("settings", Json::object());
    EXPECT_TRUE(store->flush().ok());
    EXPECT_EQ(Json::parse(read_file(path)), Json::parse(R"({"settings":{}})"));
  }
}

TEST_F(KvStoreTest, KeepAsideNeverOverwritesAnEarlierBackup) {
  auto store = KeyValueStore::load(dir_.path() / "s.json", clock_);
  auto a = store->keep_aside("first");
  auto b = store->keep_aside("second");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(*a, *b);
  EXPECT_EQ(read_file(*a), "first");
  EXPECT_EQ(read_file(*b), "second");
}

TEST_F(KvStoreTest, FailedWriteKeepsTheValueInMemory) {
  const auto blocker = dir_.path() / "not-a-folder";
  write_file(blocker, "x");
  auto store = KeyValueStore::load(blocker / "store.json", clock_);
  store->set("k", "v");
  EXPECT_FALSE(store->flush().ok());
  clock_->advance(milliseconds(100));  // the delayed write fails quietly
  EXPECT_EQ(*store->get("k"), "v");
}

// What sits at the store's path, and how to replace it by a readable file.
enum class Blocker { Fifo, Folder, LinkLoop, NoPermission };

TEST_F(KvStoreTest, FileThatCannotBeOpenedIsNotWrittenOverUntilItCanBeRead) {
#ifdef _WIN32
  // Windows has no FIFOs, wine no symbolic links, and its permissions are
  // not bits: a folder in the way is the blocker there.
  std::vector<std::pair<const char*, Blocker>> cases = {{"a folder", Blocker::Folder}};
#else
  std::vector<std::pair<const char*, Blocker>> cases = {
      {"a pipe", Blocker::Fifo}, {"a folder", Blocker::Folder}, {"a link to itself", Blocker::LinkLoop}};
  // Permissions do not stop the superuser.
  if (::geteuid() != 0) cases.push_back({"no permission", Blocker::NoPermission});
#endif
  for (const auto& [what, blocker] : cases) {
    SCOPED_TRACE(what);
    test_support::ScratchDir dir("murmex_kv_blocked");
    const auto path = dir.path() / "store.json";
    switch (blocker) {
      case Blocker::Fifo: ASSERT_TRUE(test_support::make_fifo(path)); break;
      case Blocker::Folder: fs::create_directory(path); break;
      case Blocker::LinkLoop: fs::create_symlink(path, path); break;
      case Blocker::NoPermission:
        write_file(path, R"({"k":"theirs"})");
        fs::permissions(path, fs::perms::none);
        break;
    }
    log::ScopedCapture capture;
    // Opening a pipe must not wait for a writer; the pipe's own write end is
    // the safety net that lets a faulty open return.
    auto loading = std::async(std::launch::async, [&] { return KeyValueStore::load(path, clock_); });
    if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "loading blocked";
#ifndef _WIN32
      ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK));
#endif
    }
    auto store = loading.get();
    EXPECT_EQ(records_containing(*capture, "is not written over until it can be read"), 1u);

    const auto before = fs::symlink_status(path).type();
    store->set("k", "mine");
    clock_->advance(KeyValueStore::kWriteDelay);
    EXPECT_FALSE(store->flush().ok());
    EXPECT_EQ(fs::symlink_status(path).type(), before) << "written over";
    EXPECT_EQ(*store->get("k"), "mine");
    EXPECT_TRUE(backups_in(dir.path(), "store").empty());

    // Once the file can be read, its values win over those set meanwhile.
    if (blocker == Blocker::NoPermission) fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    else fs::remove(path);
    write_file(path, R"({"k":"theirs","other":1})");
    store->set("k", "mine again");
    EXPECT_TRUE(store->flush().ok());
    EXPECT_EQ(*store->get("k"), "theirs");
    EXPECT_EQ(Json::parse(read_file(path)), Json::parse(R"({"k":"theirs","other":1})"));
    store->set("k", "mine at last");
    EXPECT_TRUE(store->flush().ok());
    EXPECT_EQ(Json::parse(read_file(path)), Json::parse(R"({"k":"mine at last","other":1})"));
  }
}

TEST_F(KvStoreTest, UnreadableFileThatCannotBeKeptAsideIsNeverWrittenOver) {
  const auto path = dir_.path() / "store.json";
  write_file(path, "{ not json");
  // Every backup name is taken, so the file cannot be moved aside.
  const auto stamp =
      std::chrono::duration_cast<std::chrono::seconds>(clock_->wall_now().time_since_epoch()).count();
  write_file(dir_.path() / fmt::format("store.unreadable-{}.json", stamp), "taken");
  for (int i = 1; i < 1000; ++i) write_file(dir_.path() / fmt::format("store.unreadable-{}-{}.json", stamp, i), "taken");

  log::ScopedCapture capture;
  auto store = KeyValueStore::load(path, clock_);
  EXPECT_TRUE(store->writes_held());
  EXPECT_EQ(records_containing(*capture, "could not be kept aside"), 1u);
  store->set("k", "v");
  clock_->advance(KeyValueStore::kWriteDelay);
  EXPECT_FALSE(store->flush().ok());
  EXPECT_FALSE(store->transaction().commit().ok());
  EXPECT_EQ(read_file(path), "{ not json");
  EXPECT_EQ(*store->get("k"), "v");
  EXPECT_EQ(records_containing(*capture, "Could not write"), 0u) << "said once, at the start";
}

TEST_F(KvStoreTest, AbandonedTemporariesOfTheFileAreRemovedAtLoad) {
  const auto path = dir_.path() / "store.json";
  write_file(path, R"({"k":1})");
  struct Entry {
    std::string name;
    bool removed;
  };
  const Entry entries[] = {
      {".store.json.0123456789abcdef.tmp", true},
      {".store.json.fedcba9876543210.tmp", true},
#ifndef _WIN32
      // Not our digits; on Windows names compare without case, so this is
      // the first one's own file there.
      {".store.json.0123456789ABCDEF.tmp", false},
#endif
      {".store.json.0123456789abcde.tmp", false},  // one digit short
      {".store.json.partial.tmp", false},
      {".other.json.0123456789abcdef.tmp", false},  // another file's write
      {"store.json.0123456789abcdef.tmp", false},
      {".store.json.0123456789abcdef.tmp.keep", false},
  };
  for (const auto& e : entries) write_file(dir_.path() / e.name, "partial");
  auto store = KeyValueStore::load(path, clock_);
  EXPECT_EQ(*store->get("k"), 1);
  for (const auto& e : entries) EXPECT_EQ(fs::exists(dir_.path() / e.name), !e.removed) << e.name;
}

TEST_F(KvStoreTest, ProcessesSharingTheFileKeepEachOthersChanges) {
  const auto path = dir_.path() / "store.json";
  write_file(path, R"({"settings":{"x":1,"y":1},"other":1})");
  StoreRegistry process_a(clock_), process_b(clock_);
  auto a = process_a.open(path);
  auto b = process_b.open(path);
  a->set("settings", Json::parse(R"({"x":2,"y":1})"));
  b->set("settings", Json::parse(R"({"x":1,"y":2})"));
  b->set("b_only", true);
  ASSERT_TRUE(a->flush().ok());
  ASSERT_TRUE(b->flush().ok());
  EXPECT_EQ(Json::parse(read_file(path)), Json::parse(R"({"settings":{"x":2,"y":2},"other":1,"b_only":true})"));
  // Each write also brings the writer's memory up to date with the file.
  EXPECT_EQ(*b->get("settings"), Json::parse(R"({"x":2,"y":2})"));
  a->set("a_only", true);
  ASSERT_TRUE(a->flush().ok());
  EXPECT_EQ(*a->get("settings"), Json::parse(R"({"x":2,"y":2})"));
  EXPECT_EQ(*a->get("b_only"), true);
}

TEST_F(KvStoreTest, RemovalsReachTheFileAndSpareKeysOfOtherProcesses) {
  const auto path = dir_.path() / "store.json";
  write_file(path, R"({"a":1,"b":2,"c":3})");
  StoreRegistry process_a(clock_), process_b(clock_);
  auto a = process_a.open(path);
  auto b = process_b.open(path);
  EXPECT_TRUE(a->remove("a"));
  EXPECT_FALSE(a->remove("missing"));
  b->set("d", 4);
  ASSERT_TRUE(b->flush().ok());
  ASSERT_TRUE(a->flush().ok());
  EXPECT_EQ(Json::parse(read_file(path)), Json::parse(R"({"b":2,"c":3,"d":4})"));
  EXPECT_EQ(a->snapshot(), Json::parse(R"({"b":2,"c":3,"d":4})"));

  // A clear removes what this store held, not what another process added since.
  a->clear();
  b->set("e", 5);
  ASSERT_TRUE(b->flush().ok());
  clock_->advance(milliseconds(100));
  EXPECT_EQ(Json::parse(read_file(path)), Json::parse(R"({"e":5})"));

  // A value set again after its removal replaces the file's, not yields to it.
  EXPECT_TRUE(a->remove("e"));
  a->set("e", 9);
  b->set("e", 6);
  ASSERT_TRUE(b->flush().ok());
  ASSERT_TRUE(a->flush().ok());
  EXPECT_EQ(Json::parse(read_file(path)), Json::parse(R"({"e":9})"));
}

TEST_F(KvStoreTest, ReloadTakesTheFilesValuesAndDropsUnwrittenChanges) {
  const auto path = dir_.path() / "store.json";
  write_file(path, R"({"a":1,"b":2})");
  StoreRegistry process_a(clock_), process_b(clock_);
  auto a = process_a.open(path);
  a->set("a", 10);
  a->remove("b");
  process_b.open(path)->set("c", 3);
  process_b.flush_all();
  ASSERT_TRUE(a->reload().ok());
  EXPECT_EQ(a->snapshot(), Json::parse(R"({"a":1,"b":2,"c":3})"));
  clock_->advance(milliseconds(100));  // the dropped changes are not written after all
  EXPECT_EQ(Json::parse(read_file(path)), Json::parse(R"({"a":1,"b":2,"c":3})"));

  const auto blocker = dir_.path() / "not-a-folder";
  write_file(blocker, "x");
  auto blocked = KeyValueStore::load(blocker / "store.json", clock_);
  blocked->set("k", "v");
  EXPECT_FALSE(blocked->reload().ok());
  EXPECT_EQ(*blocked->get("k"), "v");
}

TEST_F(KvStoreTest, ACreationYieldsToOneWrittenMeanwhile) {
  // Both start without a file and fill in their defaults; one then edits a member.
  const auto path = dir_.path() / "store.json";
  StoreRegistry process_a(clock_), process_b(clock_);
  auto a = process_a.open(path);
  auto b = process_b.open(path);
  a->set("settings", Json::parse(R"({"d":"a","e":0})"));
  b->set("settings", Json::parse(R"({"d":"b","e":0})"));
  b->set("settings", Json::parse(R"({"d":"b","e":5})"));
  ASSERT_TRUE(a->flush().ok());
  ASSERT_TRUE(b->flush().ok());
  EXPECT_EQ(Json::parse(read_file(path)), Json::parse(R"({"settings":{"d":"a","e":5}})"));
}

// A caller that reports a failed write undoes it: memory goes back to what it
// held, and nothing refused waits in it for a later write. A plain commit
// keeps its change for the delayed write instead.
TEST_F(KvStoreTest, AWriteThatFailsCanBeUndoneInMemory) {
  const auto path = dir_.path() / "store.json";
  write_file(path, R"({"k":"stored"})");
  StoreRegistry registry(clock_);
  auto store = registry.open(path);
  // Something that cannot be read takes the file's place after the load.
  fs::remove(path);
  fs::create_directory(path);

  {
    auto transaction = store->transaction();
    store->set("k", "refused");
    store->set("added", 1);
    EXPECT_FALSE(transaction.commit_or_undo().ok());
  }
  EXPECT_EQ(*store->get("k"), "stored");
  EXPECT_FALSE(store->get("added").has_value());
  EXPECT_FALSE(store->set_and_flush("k", "refused too").ok());
  EXPECT_FALSE(store->set_and_flush("fresh", 2).ok());
  EXPECT_EQ(*store->get("k"), "stored");
  EXPECT_FALSE(store->get("fresh").has_value());

  // Once the file is back, no write is due: the file keeps its bytes.
  fs::remove(path);
  const std::string readable = R"({"k":"stored","other":1})";
  write_file(path, readable);
  clock_->advance(KeyValueStore::kWriteDelay);
  ASSERT_TRUE(store->flush().ok());
  EXPECT_EQ(read_file(path), readable);

  // A plain commit that fails keeps its change, and the next write takes it.
  fs::remove(path);
  fs::create_directory(path);
  {
    auto transaction = store->transaction();
    store->set("k", "kept");
    EXPECT_FALSE(transaction.commit().ok());
  }
  EXPECT_EQ(*store->get("k"), "kept");
  fs::remove(path);
  write_file(path, readable);
  ASSERT_TRUE(store->flush().ok());
  EXPECT_EQ(Json::parse(read_file(path)), Json::parse(R"({"k":"kept","other":1})"));
}

// The generation tells a reader that keeps a decoded value whether the values
// changed: every change in memory moves it, and nothing else does.
TEST_F(KvStoreTest, TheGenerationMovesWithEveryChangeOfTheValuesAndOnlyThen) {
  const auto path = dir_.path() / "store.json";
  write_file(path, R"({"k":1})");
  StoreRegistry process_a(clock_), process_b(clock_);
  auto a = process_a.open(path);
  auto b = process_b.open(path);
  GenerationWatch moved(*a);
  (void)a->get("k");
  EXPECT_EQ(a->get_with_generation("k"), std::make_pair(std::optional<Json>(1), moved.seen()));
  EXPECT_FALSE(moved()) << "a read";
  a->set("k", 2);
  EXPECT_TRUE(moved()) << "a set";
  ASSERT_TRUE(a->flush().ok());
  EXPECT_FALSE(moved()) << "writing its own values";
  { auto transaction = a->transaction(); }
  EXPECT_FALSE(moved()) << "a transaction that finds only its own values";
  b->set("other", true);
  ASSERT_TRUE(b->flush().ok());
  EXPECT_FALSE(moved()) << "another process's write not read yet";
  { auto transaction = a->transaction(); }
  EXPECT_TRUE(moved()) << "a transaction that brings in another process's change";
  EXPECT_EQ(*a->get("other"), true);
  EXPECT_TRUE(a->remove("other"));
  EXPECT_TRUE(moved()) << "a removal";
  write_file(path, R"({"k":3})");
  ASSERT_TRUE(a->reload().ok());
  EXPECT_TRUE(moved()) << "a reload";
  fs::remove(path);
  fs::create_directory(path);
  {
    auto transaction = a->transaction();
    a->set("k", 4);
    EXPECT_TRUE(moved());
    EXPECT_FALSE(transaction.commit_or_undo().ok());
  }
  EXPECT_TRUE(moved()) << "an undo";
  EXPECT_EQ(*a->get("k"), 3);
  EXPECT_FALSE(a->set_and_flush("k", 5).ok());
  EXPECT_TRUE(moved()) << "a refused set_and_flush";
  EXPECT_EQ(*a->get("k"), 3);
}

// The running program (a) beside a headless run (b) on one file: a refresh
// finds b's write and moves a's generation, keeps a's unwritten change on
// top, and moves nothing when the file holds what a last read or wrote.
TEST_F(KvStoreTest, ARefreshBringsInAnotherProcessesWriteAndMovesTheGeneration) {
  const auto path = dir_.path() / "store.json";
  write_file(path, R"({"k":1})");
  StoreRegistry process_a(clock_), process_b(clock_);
  auto a = process_a.open(path);
  auto b = process_b.open(path);
  GenerationWatch moved(*a);
  ASSERT_TRUE(a->refresh().ok());
  EXPECT_FALSE(moved()) << "the file as a read it";
  a->set("mine", "unwritten");
  (void)moved();
  ASSERT_TRUE(a->refresh().ok());
  EXPECT_FALSE(moved()) << "only a's own change differs from the file";

  b->set("k", 2);
  ASSERT_TRUE(b->flush().ok());
  ASSERT_TRUE(a->refresh().ok());
  EXPECT_TRUE(moved()) << "b's write";
  EXPECT_EQ(*a->get("k"), 2);
  EXPECT_EQ(*a->get("mine"), "unwritten");
  ASSERT_TRUE(a->refresh().ok());
  EXPECT_FALSE(moved()) << "nothing new since";

  ASSERT_TRUE(a->flush().ok());
  ASSERT_TRUE(a->refresh().ok());
  EXPECT_FALSE(moved()) << "a's own write";
  // The same bytes b last saw are not what the file holds now: b catches up too.
  ASSERT_TRUE(b->refresh().ok());
  EXPECT_EQ(*b->get("mine"), "unwritten");

  // Written again with the same size at once: no timestamp tells them apart.
  b->set("k", 3);
  ASSERT_TRUE(b->flush().ok());
  ASSERT_TRUE(a->refresh().ok());
  EXPECT_TRUE(moved()) << "a second write of the same length";
  EXPECT_EQ(*a->get("k"), 3);
}

TEST_F(KvStoreTest, TransactionsOfSeveralProcessesSerialise) {
  const auto path = dir_.path() / "store.json";
  constexpr int kProcesses = 3, kRounds = 30;
  std::vector<std::thread> threads;
  for (int p = 0; p < kProcesses; ++p) {
    threads.emplace_back([&] {
      StoreRegistry registry(clock_);
      auto store = registry.open(path);
      for (int i = 0; i < kRounds; ++i) {
        auto transaction = store->transaction();
        auto n = store->get("n");
        store->set("n", n ? n->get<int>() + 1 : 1);
        ASSERT_TRUE(transaction.commit().ok());
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(Json::parse(read_file(path))["n"], kProcesses * kRounds);
}

TEST_F(KvStoreTest, LocalTransactionsLoseNoChange) {
  StoreRegistry registry(clock_);
  auto store = registry.open(dir_.path() / "store.json");
  store->set("n", 0);
  constexpr int kThreads = 4, kRounds = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        auto lock = store->local_transaction();
        store->set("n", store->get("n")->get<int>() + 1);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(store->get("n")->get<int>(), kThreads * kRounds);
}

}  // namespace
}  // namespace murmex
