// The settings service over a real store file: repair, migration, completion
// of bindings, lookups, concurrent writers and crash safety of the file.
#include "settings/settings_service.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/log.h"
#include "platform/sim/sim_platform.h"
#include "settings/settings_reader.h"
#include "settings/settings_writer.h"

extern char** environ;

namespace murmex::settings {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::path fresh_dir(const std::string& tag) {
  auto dir = fs::temp_directory_path() / ("murmex-settings-" + std::to_string(::getpid()) + "-" + tag);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A simulated desktop whose per-user data folder is `data_root`/<identifier>.
struct Harness {
  explicit Harness(const fs::path& root) : desktop(std::make_shared<platform::sim::SimDesktop>()) {
    desktop->set_data_root(root);
    desktop->set_preferred_languages({"en-US"});
    app = std::make_unique<AppHandle>(platform::sim::make_platform(desktop), clock, stores);
  }
  fs::path store_file() const { return *settings_store_path(*app); }
  Json on_disk() const { return Json::parse(read_file(store_file())); }
  void seed(const Json& settings_value) const {
    fs::create_directories(store_file().parent_path());
    std::ofstream(store_file()) << Json{{"settings", settings_value}, {"other", "kept"}}.dump();
  }

  std::shared_ptr<platform::sim::SimDesktop> desktop;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<StoreRegistry> stores = std::make_shared<StoreRegistry>(clock);
  std::unique_ptr<AppHandle> app;
};

class SettingsServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = fresh_dir(::testing::UnitTest::GetInstance()->current_test_info()->name()); }
  void TearDown() override { fs::remove_all(dir_); }
  Json stored_record(const AppSettings& s, const Harness& h) const {
    return app_settings_to_json_value(s, *h.app->platform().secrets);
  }
  fs::path dir_;
};

TEST_F(SettingsServiceTest, FirstReadStoresTheDefaults) {
  Harness h(dir_);
  auto s = get_settings(*h.app);
  EXPECT_EQ(s.bindings.size(), 8u);
  EXPECT_FALSE(fs::exists(h.store_file()));  // the write is delayed
  h.clock->advance(KeyValueStore::kWriteDelay);
  const auto disk = h.on_disk();
  ASSERT_EQ(disk.size(), 1u);
  EXPECT_EQ(disk["settings"].size(), 77u);
}

TEST_F(SettingsServiceTest, UnreadableRecordIsKeptAsideThenReplacedByDefaults) {
  Harness h(dir_);
  Json broken = {{"push_to_talk", true}, {"audio_feedback", true}, {"custom_words", {"Ibuprofen"}}};  // no bindings
  h.seed(broken);
  log::ScopedCapture capture;
  auto s = load_or_create_app_settings(*h.app);
  EXPECT_FALSE(s.push_to_talk);
  EXPECT_EQ(capture->find("Failed to parse settings: missing field `bindings`").size(), 1u);
  std::vector<fs::path> backups;
  for (auto& e : fs::directory_iterator(h.store_file().parent_path()))
    if (e.path().filename().string().starts_with("settings_store.unreadable-")) backups.push_back(e.path());
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(Json::parse(read_file(backups[0])), broken);
  h.stores->flush_all();
  EXPECT_EQ(h.on_disk()["other"], "kept");
  EXPECT_EQ(h.on_disk()["settings"]["push_to_talk"], false);
}

TEST_F(SettingsServiceTest, OlderRecordIsMigratedAndStoredBack) {
  Harness h(dir_);
  Json old = stored_record(get_default_settings(*h.app->platform().locale), h);
  old.erase("settings_schema_version");
  old["update_checks_enabled"] = false;
  h.seed(old);
  auto s = get_settings(*h.app);
  EXPECT_EQ(s.settings_schema_version, 2u);
  EXPECT_TRUE(s.update_checks_enabled);
  h.stores->flush_all();
  EXPECT_EQ(h.on_disk()["settings"]["settings_schema_version"], 2);
}

TEST_F(SettingsServiceTest, StartupLoadAddsMissingDefaultBindingsOnly) {
  Harness h(dir_);
  auto base = get_default_settings(*h.app->platform().locale);
  base.bindings.erase("clear_fields");
  base.bindings["transcribe"].current_binding = "f9";
  base.bindings["transcribe"].name = "Mine";
  base.bindings["custom_thing"] = ShortcutBinding{"custom_thing", "X", "Y", "f1", "f2"};
  h.seed(stored_record(base, h));

  EXPECT_FALSE(get_settings(*h.app).bindings.contains("clear_fields"));
  log::ScopedCapture capture;
  auto s = load_or_create_app_settings(*h.app);
  EXPECT_EQ(capture->find("Adding missing binding: clear_fields").size(), 1u);
  EXPECT_EQ(capture->find("Found existing settings (8 bindings, schema v2)").size(), 1u);
  EXPECT_EQ(s.bindings.at("clear_fields").default_binding, "");
  EXPECT_EQ(s.bindings.at("transcribe").current_binding, "f9");
  EXPECT_EQ(s.bindings.at("transcribe").name, "Mine");
  EXPECT_TRUE(s.bindings.contains("custom_thing"));
  EXPECT_TRUE(get_settings(*h.app).bindings.contains("clear_fields"));  // it was stored
  for (const auto& r : capture->records()) EXPECT_EQ(r.target, "murmex_app_lib::settings");
}

TEST_F(SettingsServiceTest, StoredBindingLookupIsByteExact) {
  Harness h(dir_);
  auto cancel = get_stored_binding(*h.app, "cancel");
  ASSERT_TRUE(cancel.ok());
  EXPECT_EQ(cancel->name, "Cancel");
  EXPECT_EQ(cancel->default_binding, "escape");
  EXPECT_EQ(cancel->current_binding, "escape");
  EXPECT_FALSE(get_stored_binding(*h.app, "Cancel").ok());
  EXPECT_FALSE(get_stored_binding(*h.app, "nope").ok());

  // Found by its map key even when the binding's own id differs.
  update_settings(*h.app, [](AppSettings& s) { s.bindings["odd_key"] = ShortcutBinding{"other_id", "n", "d", "", ""}; });
  EXPECT_EQ(get_stored_binding(*h.app, "odd_key")->id, "other_id");
}

TEST_F(SettingsServiceTest, WrittenRecordIsSeenAtOnceFromAnotherThread) {
  Harness h(dir_);
  auto s = get_settings(*h.app);
  s.custom_words = {"metoprolol"};
  write_settings(*h.app, s);
  AppSettings seen;
  std::thread([&] { seen = get_settings(*h.app); }).join();
  EXPECT_EQ(seen.custom_words, s.custom_words);
  EXPECT_FALSE(fs::exists(h.store_file()));
}

TEST_F(SettingsServiceTest, ConcurrentUpdatesLoseNoChange) {
  Harness h(dir_);
  constexpr int kThreads = 4, kRounds = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i)
        update_settings(*h.app, [&](AppSettings& s) { s.custom_words.push_back(std::to_string(t * 1000 + i)); });
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(get_settings(*h.app).custom_words.size(), static_cast<std::size_t>(kThreads * kRounds));
}

TEST_F(SettingsServiceTest, StoreThatCannotBeLocatedIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto desktop = std::make_shared<platform::sim::SimDesktop>();  // no per-user folder known
  AppHandle app(platform::sim::make_platform(desktop), std::make_shared<ManualClock>(),
                std::make_shared<StoreRegistry>());
  EXPECT_EXIT(get_settings(app), ::testing::ExitedWithCode(1), "Failed to initialize store");
}

// --- crash safety ---------------------------------------------------------------
// The child half of the crash test: writes settings in a loop, flushing every
// change to disk, and reports each write on stdout. It only runs when the
// parent test starts this binary with MURMEX_CRASH_CHILD_DIR set.
TEST(SettingsCrashChild, WriteLoop) {
  const char* dir = std::getenv("MURMEX_CRASH_CHILD_DIR");
  if (!dir) GTEST_SKIP() << "runs only as the child of SettingsCrashTest";
  Harness h(dir);
  for (std::uint64_t n = 0;; ++n) {
    update_settings(*h.app, [n](AppSettings& s) {
      s.history_limit = n;
      s.custom_words.assign(200 + n % 300, "word-" + std::to_string(n));
    });
    h.stores->flush_all();
    std::printf("%llu\n", static_cast<unsigned long long>(n));
    std::fflush(stdout);
  }
}

TEST(SettingsCrashTest, KilledWriterAlwaysLeavesAWholeRecord) {
  const auto dir = fresh_dir("crash");
  Harness reader(dir);
  std::mt19937 rng(12345);
  constexpr int kKills = 40;
  for (int round = 0; round < kKills; ++round) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string env_dir = "MURMEX_CRASH_CHILD_DIR=" + dir.string();
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(env_dir.data());
    envp.push_back(nullptr);
    std::string exe = MURMEX_TEST_EXE, filter = "--gtest_filter=SettingsCrashChild.WriteLoop";
    char* argv[] = {exe.data(), filter.data(), nullptr};
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    // Let the child complete a random number of writes, then kill it wherever it is.
    const int writes = std::uniform_int_distribution<int>(1, 30)(rng);
    FILE* lines = ::fdopen(out[0], "r");
    char buffer[64];
    int seen = 0;
    while (seen < writes && std::fgets(buffer, sizeof buffer, lines)) {
      if (std::isdigit(static_cast<unsigned char>(buffer[0]))) ++seen;
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::fclose(lines);
    ASSERT_EQ(seen, writes) << "child stopped early";

    const auto text = read_file(dir / "com.murmex.app" / kStoreFileName);
    const auto file = Json::parse(text, nullptr, false);
    ASSERT_TRUE(file.is_object()) << "round " << round << ": torn store file";
    auto record = app_settings_from_json_value(file["settings"], reader.app->platform());
    ASSERT_TRUE(record.ok()) << record.error();
    EXPECT_EQ(record->custom_words.size(), 200 + record->history_limit % 300);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace murmex::settings
