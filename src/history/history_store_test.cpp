#include "history/history_store.h"

#include <fstream>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/log_capture.h"
#include "common/testing/private_files.h"
#include "history/testing/history_app.h"
#include "platform/file_io.h"
#ifndef _WIN32
#include "platform/testing/mode_change_fault.h"
#endif
#include "settings/settings_service.h"

namespace murmex::history {
namespace {

using testing::HistoryApp;
using testing::kMarch1At0005;

void touch(const std::filesystem::path& path) { std::ofstream(path) << "RIFF"; }

sqlite::Connection open_db(const std::filesystem::path& path) { return sqlite::Connection::open(path).value(); }

// A row written straight into the table, with its recording.
std::int64_t add_row(HistoryManager& m, std::int64_t timestamp, bool saved, std::string text = "words") {
  auto db = open_db(m.db_path());
  static int serial = 0;
  const std::string name = fmt::format("murmex-{}-{}.wav", timestamp, ++serial);
  EXPECT_TRUE(db.execute("INSERT INTO transcription_history (file_name, timestamp, saved, title, transcription_text) "
                         "VALUES (?1, ?2, ?3, 'Recording', ?4)",
                         name, timestamp, saved, text));
  touch(m.recordings_dir() / name);
  return db.last_insert_rowid();
}

std::string get_name(const HistoryManager& m, std::int64_t id) { return m.get_entry_by_id(id).value()->file_name; }

std::vector<std::int64_t> ids(const HistoryManager& m) {
  std::vector<std::int64_t> out;
  const auto page = m.get_history_entries(std::nullopt, std::nullopt);
  for (const auto& e : page->entries) out.push_back(e.id);
  return out;
}

TEST(HistoryTitle, UsesTheLocalTimeWithPaddedDayAndTwelveHourClock) {
  struct Case {
    std::int64_t at;
    std::int32_t offset;
    const char* title;
  };
  const Case cases[] = {
      {kMarch1At0005, 0, "Recording March  1, 2025 - 12:05AM"},
      {kMarch1At0005, -3600, "Recording February 28, 2025 - 11:05PM"},
      {kMarch1At0005 + 12 * 3600, 0, "Recording March  1, 2025 - 12:05PM"},
      {kMarch1At0005 + 13 * 3600 + 54 * 60, 0, "Recording March  1, 2025 -  1:59PM"},
      {kMarch1At0005 + 9 * 86400 + 11 * 3600, 5 * 3600 + 1800, "Recording March 10, 2025 -  4:35PM"},
      {0, 0, "Recording January  1, 1970 - 12:00AM"},
  };
  for (const auto& c : cases) EXPECT_EQ(recording_title(c.at, c.offset), c.title);
}

TEST(HistoryTitle, SaveTakesTheZoneFromThePlatform) {
  HistoryApp env;
  env.desktop->set_utc_offset(-5 * 3600);
  auto m = HistoryManager::create(*env.app);
  ASSERT_TRUE(m) << m.error();
  auto entry = (*m)->save_transcription("murmex-1.wav", "hello", false, std::nullopt, std::nullopt);
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(entry->title, "Recording February 28, 2025 -  7:05PM");
  EXPECT_EQ(entry->timestamp, kMarch1At0005);
}

TEST(HistorySchema, FreshCurrentNewerAndFailingFiles) {
  HistoryApp env;
  {
    log::ScopedCapture logs;
    auto m = HistoryManager::create(*env.app);
    ASSERT_TRUE(m) << m.error();
    EXPECT_TRUE(std::filesystem::is_directory((*m)->recordings_dir()));
    EXPECT_EQ(logs->count("Database migrated from version 0 to 4"), 1u);
    auto db = open_db((*m)->db_path());
    EXPECT_EQ(*db.user_version(), 4);
    EXPECT_TRUE(db.exec("SELECT post_process_requested FROM transcription_history"));
  }
  {
    log::ScopedCapture logs;
    ASSERT_TRUE(HistoryManager::create(*env.app));
    EXPECT_EQ(logs->count("Database already at latest version 4"), 1u);
  }
  const auto db_path = env.data_dir() / "history.db";
  {
    auto db = open_db(db_path);
    ASSERT_TRUE(db.set_user_version(5));
  }
  auto newer = HistoryManager::create(*env.app);
  ASSERT_FALSE(newer);
  EXPECT_EQ(newer.error(), "database schema version 5 is newer than this program supports (4)");

  // A file without a count whose table already has the later columns fails
  // at step 2, and the whole run is rolled back.
  std::filesystem::remove(db_path);
  {
    auto db = open_db(db_path);
    ASSERT_TRUE(db.exec(HISTORY_MIGRATIONS[0]));
    ASSERT_TRUE(db.exec(HISTORY_MIGRATIONS[1]));
  }
  auto failing = HistoryManager::create(*env.app);
  ASSERT_FALSE(failing);
  EXPECT_EQ(failing.error(), "duplicate column name: post_processed_text");
  auto db = open_db(db_path);
  EXPECT_EQ(*db.user_version(), 0);
  EXPECT_FALSE(db.exec("SELECT post_process_prompt FROM transcription_history"));
}

TEST(HistorySchema, EarlierLayersCountIsTakenOverOnce) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> legacy_rows;  // version, success
    std::int64_t user_version;                     // stored before the start
    int applied_from;                              // the version the runner starts at
  };
  const Case cases[] = {
      {"two successful", {{1, 1}, {2, 1}}, 0, 2},
      {"all four", {{1, 1}, {2, 1}, {3, 1}, {4, 1}}, 0, 4},
      {"none successful", {{1, 0}}, 0, 0},
      {"a failed third", {{1, 1}, {2, 1}, {3, 0}}, 0, 2},
      {"count already kept", {{1, 1}, {2, 1}, {3, 1}}, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HistoryApp env;
    std::filesystem::create_directories(env.data_dir());
    {
      auto db = open_db(env.data_dir() / "history.db");
      ASSERT_TRUE(db.exec(fmt::format("CREATE TABLE {} (version BIGINT PRIMARY KEY, description TEXT, "
                                      "success BOOLEAN NOT NULL)",
                                      kLegacyMigrationTable)));
      for (auto [v, ok] : c.legacy_rows)
        ASSERT_TRUE(db.execute(fmt::format("INSERT INTO {} VALUES (?1, 'x', ?2)", kLegacyMigrationTable), v, ok));
      for (int step = 0; step < std::max<std::int64_t>(c.applied_from, c.user_version); ++step)
        ASSERT_TRUE(db.exec(HISTORY_MIGRATIONS[static_cast<std::size_t>(step)]));
      ASSERT_TRUE(db.set_user_version(c.user_version));
    }
    log::ScopedCapture logs;
    auto m = HistoryManager::create(*env.app);
    ASSERT_TRUE(m) << m.error();
    const bool converted = c.user_version == 0 && c.applied_from > 0;
    EXPECT_EQ(logs->count(fmt::format("Migration tracking converted: user_version set to {}", c.applied_from)),
              converted ? 1u : 0u);
    if (c.applied_from == 4) EXPECT_EQ(logs->count("Database already at latest version 4"), 1u);
    else EXPECT_EQ(logs->count(fmt::format("Database migrated from version {} to 4", c.applied_from)), 1u);
    auto db = open_db((*m)->db_path());
    EXPECT_EQ(*db.user_version(), 4);
    EXPECT_EQ(*db.query_int64(fmt::format("SELECT COUNT(*) FROM {}", kLegacyMigrationTable)),
              static_cast<std::int64_t>(c.legacy_rows.size()));
  }
}

TEST(HistoryRetention, EachPeriodRemovesOnlyOldUnsavedRowsWithTheirRecordings) {
  using settings::RecordingRetentionPeriod;
  const std::int64_t now = kMarch1At0005;
  const std::int64_t day = 86400;
  // Ages of the rows, oldest first; every other one saved.
  const std::vector<std::pair<std::int64_t, bool>> rows = {
      {100 * day, false}, {100 * day, true}, {20 * day, false}, {20 * day, true}, {3 * day + 1, false},
      {3 * day, false},   {1 * day, false},  {1 * day, true},   {0, false},
  };
  struct Case {
    RecordingRetentionPeriod period;
    std::uint64_t limit;
    std::vector<std::size_t> kept;  // indexes into rows
  };
  const Case cases[] = {
      {RecordingRetentionPeriod::Never, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {RecordingRetentionPeriod::PreserveLimit, 2, {1, 3, 6, 7, 8}},
      {RecordingRetentionPeriod::Days3, 2, {1, 3, 5, 6, 7, 8}},  // exactly three days old stays
      {RecordingRetentionPeriod::Weeks2, 2, {1, 3, 4, 5, 6, 7, 8}},
      {RecordingRetentionPeriod::Months3, 2, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} limit {}", settings::to_name(c.period), c.limit));
    HistoryApp env(now);
    auto m = HistoryManager::create(*env.app).value();
    std::vector<std::int64_t> row_ids;
    for (auto [age, saved] : rows) row_ids.push_back(add_row(*m, now - age, saved));
    ASSERT_TRUE(settings::update_settings(*env.app, [&](settings::AppSettings& s) {
      s.recording_retention_period = c.period;
      s.history_limit = c.limit;
    }));
    ASSERT_TRUE(m->cleanup_old_entries());
    std::vector<std::int64_t> expected;
    for (std::size_t i = rows.size(); i-- > 0;) {
      if (std::find(c.kept.begin(), c.kept.end(), i) != c.kept.end()) expected.push_back(row_ids[i]);
    }
    EXPECT_EQ(ids(*m), expected);
    std::set<std::string> files, kept_files;
    for (const auto& f : std::filesystem::directory_iterator(m->recordings_dir())) files.insert(f.path().filename().string());
    const auto page = m->get_history_entries(std::nullopt, std::nullopt);
    for (const auto& e : page->entries) kept_files.insert(e.file_name);
    EXPECT_EQ(files, kept_files);
    EXPECT_EQ(env.events->count(kHistoryUpdateEvent), 0u);  // the clean-up announces nothing
  }
}

TEST(HistoryRetention, LimitZeroRemovesTheNewEntryAndAnnouncesNothingForIt) {
  HistoryApp env;
  auto m = HistoryManager::create(*env.app).value();
  ASSERT_TRUE(settings::update_settings(*env.app, [](settings::AppSettings& s) { s.history_limit = 0; }));
  const auto saved_id = add_row(*m, kMarch1At0005 - 10, true);
  touch(m->recordings_dir() / "murmex-new.wav");
  auto entry = m->save_transcription("murmex-new.wav", "hello", true, "Hello.", "Fix it");
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(ids(*m), std::vector<std::int64_t>{saved_id});
  EXPECT_FALSE(std::filesystem::exists(m->recordings_dir() / "murmex-new.wav"));
  EXPECT_EQ(env.events->count(kHistoryUpdateEvent), 0u);

  ASSERT_TRUE(settings::update_settings(*env.app, [](settings::AppSettings& s) { s.history_limit = 1; }));
  auto kept = m->save_transcription("murmex-2.wav", "again", false, std::nullopt, std::nullopt);
  ASSERT_TRUE(kept);
  ASSERT_EQ(env.events->count(kHistoryUpdateEvent), 1u);
  EXPECT_EQ(env.events->events().back().payload_json,
            fmt::format(R"({{"action":"added","entry":{{"id":{},"file_name":"murmex-2.wav","timestamp":{},)"
                        R"("saved":false,"title":"Recording March  1, 2025 - 12:05AM","transcription_text":"again",)"
                        R"("post_processed_text":null,"post_process_prompt":null,"post_process_requested":false}}}})",
                        kept->id, kMarch1At0005));
}

TEST(HistoryRetention, NamesFromTheDatabaseNeverReachOutsideTheRecordingsFolder) {
  HistoryApp env;
  auto m = HistoryManager::create(*env.app).value();
  const auto outside = env.scratch.path() / "precious.txt";
  touch(outside);
  auto db = open_db(m->db_path());
  for (const char* name : {"../../precious.txt", "/etc/passwd", "..", "sub\\x.wav", "C:x.wav", ""})
    ASSERT_TRUE(db.execute("INSERT INTO transcription_history (file_name, timestamp, title, transcription_text) "
                           "VALUES (?1, 1, 't', 'x')",
                           std::string_view(name)));
  log::ScopedCapture logs;
  ASSERT_TRUE(m->cleanup_old_entries());  // the default keeps 5 unsaved rows: one goes
  ASSERT_TRUE(settings::update_settings(*env.app, [](settings::AppSettings& s) { s.history_limit = 0; }));
  ASSERT_TRUE(m->cleanup_old_entries());
  EXPECT_TRUE(ids(*m).empty());
  EXPECT_TRUE(std::filesystem::exists(outside));
  EXPECT_EQ(logs->starting_with("Refused to delete recording").size(), 6u);
}

// The new row and its clean-up are one commit; a clean-up that cannot delete
// is undone and logged, and the dictation keeps its row.
TEST(HistoryRetention, AFailingCleanUpNeverCostsTheNewEntryItsRow) {
  HistoryApp env;
  auto m = HistoryManager::create(*env.app).value();
  ASSERT_TRUE(settings::update_settings(*env.app, [](settings::AppSettings& s) { s.history_limit = 2; }));
  const auto first = add_row(*m, 100, false);
  add_row(*m, 200, false);
  const auto old_recording = m->recordings_dir() / get_name(*m, first);
  auto db = open_db(m->db_path());
  ASSERT_TRUE(db.exec("CREATE TRIGGER keep BEFORE DELETE ON transcription_history "
                      "BEGIN SELECT RAISE(ABORT, 'deletes refused'); END"));
  log::ScopedCapture logs;
  auto saved = m->save_transcription("murmex-300.wav", "third", false, std::nullopt, std::nullopt);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(ids(*m).size(), 3u);
  EXPECT_TRUE(std::filesystem::exists(old_recording));
  EXPECT_EQ(logs->starting_with("Failed to clean up old history entries: ").size(), 1u);

  // Once deletes work again, the next save removes both extra rows and the
  // oldest recording, after their commit.
  ASSERT_TRUE(db.exec("DROP TRIGGER keep"));
  ASSERT_TRUE(m->save_transcription("murmex-400.wav", "fourth", false, std::nullopt, std::nullopt));
  EXPECT_EQ(ids(*m).size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(old_recording));
}

TEST(HistoryPaging, LimitsCursorAndHasMore) {
  HistoryApp env;
  auto m = HistoryManager::create(*env.app).value();
  ASSERT_TRUE(settings::update_settings(*env.app, [](settings::AppSettings& s) {
    s.recording_retention_period = settings::RecordingRetentionPeriod::Never;
  }));
  for (int i = 0; i < 105; ++i) add_row(*m, 1000 - i, false);  // ids 1..105, timestamps falling
  struct Case {
    std::optional<std::int64_t> cursor;
    std::optional<std::uint64_t> limit;
    std::size_t count;
    std::int64_t first_id;  // 0: none
    bool has_more;
  };
  const Case cases[] = {
      {std::nullopt, 30, 30, 105, true},  {76, 30, 30, 75, true},         {31, 30, 30, 30, false},
      {30, 30, 29, 29, false},            {std::nullopt, 0, 0, 0, true},  {2, 0, 0, 0, true},
      {1, 0, 0, 0, false},                {1, 30, 0, 0, false},           {-5, 30, 0, 0, false},
      {std::nullopt, 250, 100, 105, true}, {101, 250, 100, 100, false},   {102, 250, 100, 101, true},
      {std::nullopt, std::nullopt, 105, 105, false}, {3, std::nullopt, 105, 105, false},
      {INT64_MAX, 1, 1, 105, true},       {INT64_MIN, 1, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("cursor {} limit {}", c.cursor.value_or(-999), c.limit.value_or(999)));
    auto page = m->get_history_entries(c.cursor, c.limit);
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->entries.size(), c.count);
    if (c.first_id) {
      EXPECT_EQ(page->entries.front().id, c.first_id);
    }
    EXPECT_EQ(page->has_more, c.has_more);
    for (std::size_t i = 1; i < page->entries.size(); ++i)
      EXPECT_EQ(page->entries[i].id, page->entries[i - 1].id - 1);
  }
  auto empty = HistoryApp(kMarch1At0005, "murmex-history-empty");
  auto none = HistoryManager::create(*empty.app).value()->get_history_entries(std::nullopt, 0);
  EXPECT_FALSE(none->has_more);
}

TEST(HistoryRows, LatestCompletedSkipsFailedDictationsAndBadCellsFailTheRead) {
  HistoryApp env;
  auto m = HistoryManager::create(*env.app).value();
  EXPECT_EQ(*m->get_latest_completed_entry(), std::nullopt);
  const auto with_text = add_row(*m, 100, false, "kept words");
  add_row(*m, 200, false, "");
  auto latest = m->get_latest_completed_entry();
  ASSERT_TRUE(latest && *latest);
  EXPECT_EQ((*latest)->id, with_text);
  EXPECT_EQ((*latest)->post_processed_text, std::nullopt);

  auto db = open_db(m->db_path());
  ASSERT_TRUE(db.execute("UPDATE transcription_history SET title = x'41' WHERE id = ?1", with_text));
  auto broken = m->get_entry_by_id(with_text);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "Invalid column type Blob at index: 4, name: title");
}

TEST(RecordingNames, AreConfinedAndNeverReused) {
  test_support::ScratchDir dir;
  EXPECT_EQ(new_recording_file_name(dir.path(), 1740787500), "murmex-1740787500.wav");
  touch(dir / "murmex-1740787500.wav");
  EXPECT_EQ(new_recording_file_name(dir.path(), 1740787500), "murmex-1740787500-2.wav");
  touch(dir / "murmex-1740787500-2.wav");
  EXPECT_EQ(new_recording_file_name(dir.path(), 1740787500), "murmex-1740787500-3.wav");
  EXPECT_EQ(recording_path(dir.path(), "murmex-1.wav"), dir / "murmex-1.wav");
  const std::string_view bad_names[] = {"", ".", "..", "../x.wav", "a/b", "a\\b", "C:x", std::string_view("a\0b", 3)};
  for (std::string_view bad : bad_names)
    EXPECT_EQ(recording_path(dir.path(), bad), std::nullopt) << bad;
}

TEST(RecordingNames, OnlyTheNamesTheProgramGivesAreItsRecordings) {
  const std::pair<std::string_view, bool> cases[] = {
      {"murmex-1740787500.wav", true},     {"murmex-0.wav", true},
      {"murmex-1740787500-2.wav", true},   {"murmex-1740787500-10.wav", true},
      {"murmex-1740787500-1.wav", false},  {"murmex-1740787500-0.wav", false},
      {"murmex-1740787500-02.wav", false}, {"murmex-01.wav", false},
      {"murmex--5.wav", false},            {"murmex-.wav", false},
      {"murmex-12-.wav", false},           {"murmex-12-2-3.wav", false},
      {"murmex-1a.wav", false},            {"murmex-12.WAV", false},
      {"Murmex-12.wav", false},            {"murmex-12.wav.part", false},
      {"x-murmex-12.wav", false},          {"notes.txt", false},
  };
  for (const auto& [name, ours] : cases) EXPECT_EQ(is_recording_file_name(name), ours) << name;
  test_support::ScratchDir dir;
  for (int i = 0; i < 3; ++i) {
    const std::string name = new_recording_file_name(dir.path(), kMarch1At0005);
    EXPECT_TRUE(is_recording_file_name(name)) << name;
    touch(dir / name);
  }
}

// A kill between the commit of a row's deletion and the removal of its file
// leaves a recording no row names, which no retention rule would ever reach.
// The next start removes those, and nothing else.
TEST(HistoryFiles, StartUpRemovesTheRecordingsNoRowNames) {
  namespace fs = std::filesystem;
  HistoryApp env;
  ASSERT_TRUE(settings::update_settings(*env.app, [](settings::AppSettings& s) {
    s.recording_retention_period = settings::RecordingRetentionPeriod::Never;
  }));
  fs::path recordings;
  {
    auto m = HistoryManager::create(*env.app);
    ASSERT_TRUE(m) << m.error();
    recordings = (*m)->recordings_dir();
    for (const char* name : {"murmex-100.wav", "murmex-100-2.wav", "murmex-200.wav", "murmex-200-3.wav"}) {
      touch(recordings / name);
      ASSERT_TRUE((*m)->save_transcription(name, "words", false, std::nullopt, std::nullopt));
    }
    // The clean-up's commit, and then the kill before the files went.
    auto db = open_db((*m)->db_path());
    ASSERT_TRUE(db.exec("DELETE FROM transcription_history WHERE file_name LIKE 'murmex-200%'"));
  }
  // What the program did not make: other names, a link of a recording's name
  // leading outside, a folder of such a name.
  const fs::path outside = env.scratch.path() / "murmex-300.wav";
  touch(outside);
  const std::vector<std::string> foreign = {"notes.txt", "murmex-400.wav.part", "Murmex-400.wav", "murmex-400-1.wav"};
  for (const auto& name : foreign) touch(recordings / name);
  fs::create_directory(recordings / "murmex-500.wav");
  touch(recordings / "murmex-500.wav" / "murmex-501.wav");

  std::set<std::string> expected = {"murmex-100.wav", "murmex-100-2.wav", "murmex-500.wav"};
#ifndef _WIN32  // wine makes no symbolic links
  fs::create_symlink(outside, recordings / "murmex-300.wav");
  expected.insert("murmex-300.wav");
#endif
  expected.insert(foreign.begin(), foreign.end());
  auto listing = [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(recordings)) names.insert(entry.path().filename().string());
    return names;
  };
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start == 0 ? "the start after the kill" : "the start after that");
    log::ScopedCapture logs;
    auto m = HistoryManager::create(*env.app);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(listing(), expected);
    EXPECT_EQ(logs->count("Removed 2 recording(s) that no history entry names"), start == 0 ? 1u : 0u);
    EXPECT_EQ(ids(**m).size(), 2u);
  }
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(recordings / "murmex-500.wav" / "murmex-501.wav"));
}

#ifndef _WIN32  // wine makes no symbolic links
// A recordings folder that is a link is not looked through: what it leads to
// may hold files of the same names that are not the program's.
TEST(HistoryFiles, ARecordingsFolderThatIsALinkIsNotSwept) {
  namespace fs = std::filesystem;
  HistoryApp env;
  const fs::path elsewhere = env.scratch.path() / "elsewhere";
  fs::create_directories(elsewhere);
  touch(elsewhere / "murmex-100.wav");
  fs::create_directories(env.data_dir());
  fs::create_directory_symlink(elsewhere, env.data_dir() / kRecordingsDirName);
  auto m = HistoryManager::create(*env.app);
  ASSERT_TRUE(m) << m.error();
  EXPECT_TRUE(fs::exists(elsewhere / "murmex-100.wav"));
}
#endif

TEST(RecordingNames, AFolderThatCannotBeLookedIntoEndsTheSearch) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    bool recording_fails;  // root may look into any folder, and write there
  };
  std::vector<Case> cases = {
      {"no access",
       [](const fs::path& folder) {
         fs::create_directory(folder);
         touch(folder / "murmex-1740787500.wav");
         fs::permissions(folder, fs::perms::none);
       },
       false},
  };
#ifndef _WIN32  // wine makes no symbolic links
  cases.push_back(
      {"a loop of links", [](const fs::path& folder) { fs::create_directory_symlink(folder, folder); }, true});
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::ScratchDir dir;
    const auto recordings = dir / "recordings";
    c.make(recordings);
    const std::string name = new_recording_file_name(recordings, 1740787500);
    EXPECT_TRUE(name.starts_with("murmex-1740787500")) << name;
    // Writing it fails next, which the stop task logs while the dictation
    // still delivers its text.
    if (c.recording_fails) {
      EXPECT_FALSE(platform::create_output_file(recordings / name).ok());
    }
    std::error_code ignored;
    fs::permissions(recordings, fs::perms::owner_all, fs::perm_options::nofollow, ignored);
  }
}

TEST(HistoryFiles, TheDataFolderRecordingsDatabaseAndRecordingsAreTheUsersAlone) {
  struct Case {
    const char* name;
    bool left_open;  // by an earlier release: folders 0755, history.db 0644
  };
  for (const Case c : {Case{"a first start", false}, Case{"folders and database left open", true}}) {
    SCOPED_TRACE(c.name);
    HistoryApp env;
    test_support::ScopedUmask usual(022);
    const auto data = env.data_dir();
    const auto recordings = data / kRecordingsDirName;
    if (c.left_open) {
      std::filesystem::create_directories(recordings);
      open_db(data / kHistoryDbFileName);
      for (const auto& path : {data, recordings}) std::filesystem::permissions(path, std::filesystem::perms(0755));
      std::filesystem::permissions(data / kHistoryDbFileName, std::filesystem::perms(0644));
    }
    auto m = HistoryManager::create(*env.app);
    ASSERT_TRUE(m) << m.error();
    const auto wav = recordings / new_recording_file_name(recordings, kMarch1At0005);
    auto file = platform::create_output_file(wav);
    ASSERT_TRUE(file) << file.error();
    ASSERT_TRUE((*file)->write(std::vector<std::uint8_t>{'R', 'I', 'F', 'F'}));
    ASSERT_TRUE((*m)->save_transcription(wav.filename().string(), "clinical text", false, std::nullopt, std::nullopt));
    test_support::expect_users_alone({data, recordings}, {(*m)->db_path(), wav});
  }
}

#ifndef _WIN32  // Windows keeps access lists, not permission bits
// A data folder on a portable drive formatted FAT keeps no permission bits:
// history still starts there, and says in the log why its files stay open.
TEST(HistoryFiles, StartsOnADriveThatKeepsNoPermissions) {
  HistoryApp env;
  test_support::ScopedUmask usual(022);
  std::filesystem::create_directories(env.data_dir());
  std::filesystem::permissions(env.data_dir(), std::filesystem::perms(0755));
  log::ScopedCapture log(log::Level::Warn);
  test_support::ScopedModeChangeFault fat(EPERM);
  auto m = HistoryManager::create(*env.app);
  ASSERT_TRUE(m) << m.error();
  ASSERT_TRUE((*m)->save_transcription("murmex-1.wav", "clinical text", false, std::nullopt, std::nullopt));
  EXPECT_EQ(log->starting_with("Cannot make " + env.data_dir().string() + " private").size(), 1u);
}
#endif

}  // namespace
}  // namespace murmex::history
