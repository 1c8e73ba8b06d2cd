// The settings service over a real store file: repair, migration, completion
// of bindings, lookups, concurrent writers and crash safety of the file.
#include "settings/settings_service.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/log.h"
#include "common/testing/test_files.h"
#include "common/testing/log_capture.h"
#include "common/testing/private_files.h"
#include "platform/sim/sim_platform.h"
#include "platform/testing/child_process.h"
#include "settings/settings_reader.h"
#include "settings/settings_writer.h"
#include "common/utf8_path.h"

namespace murmex::settings {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr int kWordsPerProcess = 50;

using test_support::read_file;

fs::path fresh_dir(const std::string& tag) {
  auto dir = fs::temp_directory_path() / ("murmex-settings-" + std::to_string(::getpid()) + "-" + tag);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A simulated desktop whose per-user data folder is `data_root`/<identifier>.
struct Harness {
  explicit Harness(const fs::path& root, std::shared_ptr<Clock> clock = std::make_shared<ManualClock>())
      : desktop(std::make_shared<platform::sim::SimDesktop>()),
        clock(std::move(clock)),
        stores(std::make_shared<StoreRegistry>(this->clock)) {
    desktop->set_data_root(root);
    desktop->set_preferred_languages({"en-US"});
    app = std::make_unique<AppHandle>(platform::sim::make_platform(desktop), this->clock, stores);
  }
  fs::path store_file() const { return *settings_store_path(*app); }
  Json on_disk() const { return Json::parse(read_file(store_file())); }
  void seed(const Json& settings_value) const {
    fs::create_directories(store_file().parent_path());
    std::ofstream(store_file()) << Json{{"settings", settings_value}, {"other", "kept"}}.dump();
  }

  ManualClock& manual_clock() const { return dynamic_cast<ManualClock&>(*clock); }

  std::shared_ptr<platform::sim::SimDesktop> desktop;
  std::shared_ptr<Clock> clock;
  std::shared_ptr<StoreRegistry> stores;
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
  h.manual_clock().advance(KeyValueStore::kWriteDelay);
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

// Whichever read meets an unreadable record first (the desktop's start-up
// reads with get_settings) logs why it was replaced, naming the field and
// never the stored value, which may be a secret.
TEST_F(SettingsServiceTest, EveryReadThatReplacesAnUnreadableRecordLogsTheReasonWithoutValues) {
  const std::pair<const char*, AppSettings (*)(const AppHandle&)> reads[] = {
      {"get_settings", &get_settings},
      {"load_or_create_app_settings", &load_or_create_app_settings},
  };
  for (const auto& [name, read] : reads) {
    SCOPED_TRACE(name);
    Harness h(dir_ / name);
    Json record = stored_record(get_default_settings(*h.app->platform().locale), h);
    record["push_to_talk"] = "sk-live-4f9Qsecret";
    h.seed(record);
    log::ScopedCapture capture;
    EXPECT_FALSE(read(*h.app).push_to_talk);
    EXPECT_EQ(capture->count("Failed to parse settings: invalid type: string, expected a boolean in `push_to_talk`"),
              1u);
    for (const auto& r : capture->records()) EXPECT_EQ(r.message.find("sk-live-4f9Q"), std::string::npos) << r.message;
    EXPECT_EQ(capture->starting_with("Unreadable settings were kept as ").size(), 1u);
  }
}

TEST_F(SettingsServiceTest, TheStoreItsLockAndAKeptAsideRecordAreTheUsersAlone) {
  Harness h(dir_);
  test_support::ScopedUmask usual(022);
  h.seed({{"push_to_talk", true}});  // unreadable: no bindings
  const fs::path folder = h.store_file().parent_path();
  // As an earlier release left them.
  fs::permissions(folder, fs::perms(0755));
  fs::permissions(h.store_file(), fs::perms(0644));
  (void)load_or_create_app_settings(*h.app);
  h.stores->flush_all();
  std::vector<fs::path> files = {h.store_file(), folder / ".settings_store.json.lock"};
  for (auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().starts_with("settings_store.unreadable-")) files.push_back(e.path());
  ASSERT_EQ(files.size(), 3u);
  test_support::expect_users_alone({folder}, files);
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
  ASSERT_TRUE(update_settings(*h.app, [](AppSettings& s) {
    s.bindings["odd_key"] = ShortcutBinding{"other_id", "n", "d", "", ""};
  }));
  EXPECT_EQ(get_stored_binding(*h.app, "odd_key")->id, "other_id");
}

TEST_F(SettingsServiceTest, WrittenRecordIsInTheFileAndSeenFromAnotherThreadOnceWritten) {
  Harness h(dir_);
  auto s = get_settings(*h.app);
  s.custom_words = {"metoprolol"};
  ASSERT_TRUE(write_settings(*h.app, s));
  // Written before the setter answers, not with the delayed write: a setter
  // that answers has stored its change.
  EXPECT_EQ(h.on_disk()["settings"]["custom_words"], Json::array({"metoprolol"}));
  AppSettings seen;
  std::thread([&] { seen = get_settings(*h.app); }).join();
  EXPECT_EQ(seen.custom_words, s.custom_words);
}

TEST_F(SettingsServiceTest, ConcurrentUpdatesLoseNoChange) {
  Harness h(dir_);
  constexpr int kThreads = 4, kRounds = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i)
        ASSERT_TRUE(update_settings(*h.app, [&](AppSettings& s) {
          s.custom_words.push_back(std::to_string(t * 1000 + i));
        }));
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(get_settings(*h.app).custom_words.size(), static_cast<std::size_t>(kThreads * kRounds));
}

#ifndef _WIN32
// A full disk, as far as this process can tell: writes past `bytes` fail
// (EFBIG) for as long as the guard lives. POSIX only: Windows has no
// per-process file size limit.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_handler_ = ::signal(SIGXFSZ, SIG_IGN);  // a failed write, not a killed process
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_handler_);
  }

 private:
  rlimit saved_{};
  sighandler_t previous_handler_;
};
#endif

#ifndef _WIN32
// POSIX only: the full disk is a file size limit, which Windows has not.
TEST_F(SettingsServiceTest, UnreadableRecordThatCannotBeKeptAsideIsNeverWrittenOver) {
  Harness h(dir_);
  // Large enough that no copy of it fits, while the defaults would.
  Json broken = {{"push_to_talk", "yes"}, {"custom_words", std::vector<std::string>(20000, "hydrochlorothiazide")}};
  h.seed(broken);
  const std::string before = read_file(h.store_file());
  constexpr rlim_t kRoom = 64 * 1024;
  ASSERT_GT(before.size(), kRoom);
  ASSERT_LT(stored_record(get_default_settings(*h.app->platform().locale), h).dump(2).size(), kRoom);

  log::ScopedCapture capture;
  AppSettings s;
  {
    FileSizeLimit disk_full(kRoom);
    s = get_settings(*h.app);
    h.manual_clock().advance(KeyValueStore::kWriteDelay);
    h.stores->flush_all();
    s.push_to_talk = true;
    auto written = write_settings(*h.app, s);
    ASSERT_FALSE(written) << "a change that is never written is not reported stored";
    EXPECT_NE(written.error().find("could not be kept aside"), std::string::npos) << written.error();
    h.manual_clock().advance(KeyValueStore::kWriteDelay);
  }
  EXPECT_FALSE(get_settings(*h.app).push_to_talk) << "runs on the default settings in memory";
  EXPECT_TRUE(s.custom_words.empty());
  EXPECT_EQ(read_file(h.store_file()), before);
  std::size_t said = 0;
  for (const auto& r : capture->records())
    said += r.message.starts_with("Unreadable settings could not be kept aside") &&
            r.message.find("running on the default settings in memory") != std::string::npos;
  EXPECT_EQ(said, 1u);
  // No partial copy passes for a backup.
  for (auto& e : fs::directory_iterator(h.store_file().parent_path()))
    EXPECT_FALSE(e.path().filename().string().starts_with("settings_store.unreadable-")) << e.path();
}
#endif

// Whatever sits where the store file belongs, or however its write fails, a
// setter that could not store its change says so and why, and the next read
// returns what was there before: nothing is shown as stored that is not.
TEST_F(SettingsServiceTest, ASetterWhoseChangeIsNotWrittenFailsAndLeavesTheRecordAsItWas) {
  enum class Target { Folder, Pipe, LinkToZeros, FullDisk };
  struct Case {
    const char* name;
    Target target;
    const char* cause;
  };
  const Case cases[] = {
      {"a folder", Target::Folder, "is not a regular file"},
#ifndef _WIN32
      // POSIX only: Windows has no FIFOs in the file system, wine no
      // symbolic links, and no per-process file size limit.
      {"a pipe without a writer", Target::Pipe, "is not a regular file"},
      {"a link to /dev/zero", Target::LinkToZeros, "is not a regular file"},
      {"a full disk", Target::FullDisk, "File too large"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto root = dir_ / c.name;
    Harness h(root);
    const fs::path file = h.store_file();
    fs::create_directories(file.parent_path());
    switch (c.target) {
      case Target::Folder: fs::create_directory(file); break;
      case Target::Pipe: ASSERT_TRUE(test_support::make_fifo(file)); break;
      case Target::LinkToZeros: fs::create_symlink("/dev/zero", file); break;
      case Target::FullDisk: {
        auto mine = get_default_settings(*h.app->platform().locale);
        mine.custom_words = {"metoprolol"};
        h.seed(stored_record(mine, h));
        break;
      }
    }
    const std::string before_file = c.target == Target::FullDisk ? read_file(file) : "";
    const AppSettings before = get_settings(*h.app);
#ifndef _WIN32
    std::optional<FileSizeLimit> disk_full;
    if (c.target == Target::FullDisk) disk_full.emplace(512);
#endif

    log::ScopedCapture capture;
    const std::vector<std::string> changed_words = {"furosemide"};
    // Both roads of a setter: the read-change-write and the whole record.
    auto updated = update_settings(*h.app, [&](AppSettings& s) {
      s.push_to_talk = !before.push_to_talk;
      s.custom_words = changed_words;
    });
    AppSettings whole = before;
    whole.custom_words = changed_words;
    auto written = write_settings(*h.app, whole);
#ifndef _WIN32
    disk_full.reset();
#endif
    // Nor is the refused change written behind the user's back once the disk has room.
    h.manual_clock().advance(KeyValueStore::kWriteDelay);
    h.stores->flush_all();

    ASSERT_FALSE(updated);
    ASSERT_FALSE(written);
    for (const std::string& error : {updated.error(), written.error()}) {
      EXPECT_TRUE(error.starts_with("Failed to save settings: ")) << error;
      EXPECT_NE(error.find(c.cause), std::string::npos) << error;
    }
    const AppSettings after = get_settings(*h.app);
    EXPECT_EQ(after.push_to_talk, before.push_to_talk);
    EXPECT_EQ(after.custom_words, before.custom_words);
    switch (c.target) {
      case Target::Folder: EXPECT_TRUE(fs::is_directory(fs::symlink_status(file))); break;
      case Target::Pipe: EXPECT_TRUE(fs::is_fifo(fs::symlink_status(file))); break;
      case Target::LinkToZeros: EXPECT_EQ(fs::read_symlink(file), "/dev/zero"); break;
      case Target::FullDisk: EXPECT_EQ(read_file(file), before_file); break;
    }
  }
}

TEST_F(SettingsServiceTest, PlainSettersOfTwoProcessesKeepEachOthersFields) {
  // The running program and the headless command line, each with its own
  // in-memory store of the one file.
  Harness program(dir_), command_line(dir_);
  auto mine = get_settings(*program.app);
  program.stores->flush_all();
  auto theirs = get_settings(*command_line.app);
  theirs.selected_model = "parakeet-tdt-0.6b-v3";
  theirs.custom_words.push_back("furosemide");
  ASSERT_TRUE(write_settings(*command_line.app, theirs));
  command_line.stores->flush_all();

  mine.push_to_talk = !mine.push_to_talk;  // read before the other process wrote
  ASSERT_TRUE(write_settings(*program.app, mine));
  program.stores->flush_all();

  Harness fresh(dir_);
  auto stored = get_settings(*fresh.app);
  EXPECT_EQ(stored.selected_model, "parakeet-tdt-0.6b-v3");
  EXPECT_EQ(stored.custom_words, std::vector<std::string>{"furosemide"});
  EXPECT_EQ(stored.push_to_talk, mine.push_to_talk);
  EXPECT_EQ(get_settings(*program.app).selected_model, "parakeet-tdt-0.6b-v3") << "the writer's memory catches up";
}

// The running program reads its settings many times between its own writes:
// a change the headless command line wrote meanwhile is what its next read
// gives, not the decoded record it kept.
TEST_F(SettingsServiceTest, AReadSeesWhatAnotherProcessWroteSinceTheLastOne) {
  Harness program(dir_), command_line(dir_);
  EXPECT_TRUE(get_settings(*program.app).selected_model.empty());
  program.stores->flush_all();
  EXPECT_TRUE(get_settings(*program.app).selected_model.empty()) << "its own write changes nothing";

  ASSERT_TRUE(save_settings(*command_line.app, [](AppSettings& s) { s.selected_model = "parakeet-tdt-0.6b-v3"; }));
  EXPECT_EQ(get_settings(*program.app).selected_model, "parakeet-tdt-0.6b-v3");
  ASSERT_TRUE(save_settings(*command_line.app, [](AppSettings& s) { s.selected_model = "parakeet-tdt-0.6b-v2"; }));
  EXPECT_EQ(get_settings(*program.app).selected_model, "parakeet-tdt-0.6b-v2") << "a second write of the same length";
}

// Not a fixture test: the death test's child would leave the fixture's folder behind.
TEST(SettingsServiceDeathTest, StoreThatCannotBeLocatedIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto desktop = std::make_shared<platform::sim::SimDesktop>();  // no per-user folder known
  AppHandle app(platform::sim::make_platform(desktop), std::make_shared<ManualClock>(),
                std::make_shared<StoreRegistry>());
  EXPECT_EXIT(get_settings(app), ::testing::ExitedWithCode(1), "Failed to initialize store");
}

// --- other processes -------------------------------------------------------------
// Tests below re-run this test program as child processes: the child is one
// named test that runs only when its environment variable is set.

// The next line `child` printed that starts with `prefix`, without its line
// break; nothing when the child ended first.
std::optional<std::string> next_line(test_support::ChildTest& child, std::string_view prefix) {
  std::string line;
  while (child.read_line(line)) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (line.starts_with(prefix)) return line;
  }
  return std::nullopt;
}

// The child half of the two-process test: opens the store, says "ready", waits
// for a line on stdin, then adds its words one change at a time.
TEST(SettingsWordsChild, AddWords) {
  const char* dir = std::getenv("MURMEX_WORDS_CHILD_DIR");
  const char* tag = std::getenv("MURMEX_WORDS_CHILD_TAG");
  if (!dir || !tag) GTEST_SKIP() << "runs only as the child of SettingsTwoProcessTest";
  Harness h(dir, system_clock());
  (void)get_settings(*h.app);
  std::printf("ready\n");
  std::fflush(stdout);
  char go[8];
  ASSERT_NE(std::fgets(go, sizeof go, stdin), nullptr);
  for (int i = 0; i < kWordsPerProcess; ++i) {
    ASSERT_TRUE(update_settings(*h.app, [&](AppSettings& s) {
      s.custom_words.push_back(fmt::format("{}-{}", tag, i));
    }));
  }
  h.stores->flush_all();
}

TEST(SettingsTwoProcessTest, ConcurrentWritersKeepEveryAddedWord) {
  test_support::ScratchDir dir("murmex_two_process");
  std::vector<test_support::ChildTest> children;
  for (const char* tag : {"a", "b"}) {
    auto child = test_support::ChildTest::start(
        utf8_path(test_support::this_test_program()), "SettingsWordsChild.AddWords",
        {"MURMEX_WORDS_CHILD_DIR=" + dir.path().string(), std::string("MURMEX_WORDS_CHILD_TAG=") + tag});
    ASSERT_TRUE(child) << child.error();
    children.push_back(std::move(*child));
  }
  // Both have read the store before either changes it.
  for (auto& child : children) ASSERT_TRUE(next_line(child, "ready"));
  for (auto& child : children) child.send("go\n");
  for (auto& child : children) EXPECT_EQ(child.wait(), 0);

  Harness reader(dir.path());
  const auto words = get_settings(*reader.app).custom_words;
  std::set<std::string> distinct(words.begin(), words.end());
  EXPECT_EQ(words.size(), distinct.size());
  for (const char* tag : {"a", "b"}) {
    for (int i = 0; i < kWordsPerProcess; ++i) EXPECT_TRUE(distinct.contains(fmt::format("{}-{}", tag, i))) << tag << i;
  }
  std::printf("words kept: %zu of %d\n", distinct.size(), 2 * kWordsPerProcess);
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
    ASSERT_TRUE(update_settings(*h.app, [n](AppSettings& s) {
      s.history_limit = n;
      s.custom_words.assign(200 + n % 300, "word-" + std::to_string(n));
    }));
    h.stores->flush_all();
    std::printf("#%llu\n", static_cast<unsigned long long>(n));
    std::fflush(stdout);
  }
}

TEST(SettingsCrashTest, KilledWriterAlwaysLeavesAWholeRecord) {
  test_support::ScratchDir dir("murmex_crash");
  Harness reader(dir.path());
  std::mt19937 rng(12345);
  constexpr int kKills = 40;
  for (int round = 0; round < kKills; ++round) {
    auto child =
        test_support::ChildTest::start(utf8_path(test_support::this_test_program()), "SettingsCrashChild.WriteLoop",
                                       {"MURMEX_CRASH_CHILD_DIR=" + dir.path().string()});
    ASSERT_TRUE(child) << child.error();
    // Let the child complete a random number of writes, then kill it wherever it is.
    const int writes = std::uniform_int_distribution<int>(1, 30)(rng);
    int seen = 0;
    while (seen < writes && next_line(*child, "#")) ++seen;
    child->kill_and_wait();
    ASSERT_EQ(seen, writes) << "child stopped early";

    const auto text = read_file(dir.path() / "com.murmex.app" / kStoreFileName);
    const auto file = Json::parse(text, nullptr, false);
    ASSERT_TRUE(file.is_object()) << "round " << round << ": torn store file";
    auto record = app_settings_from_json_value(file["settings"], reader.app->platform());
    ASSERT_TRUE(record.ok()) << record.error();
    EXPECT_EQ(record->custom_words.size(), 200 + record->history_limit % 300);
  }
}

}  // namespace
}  // namespace murmex::settings
