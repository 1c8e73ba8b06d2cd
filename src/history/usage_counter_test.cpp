#include "history/usage_counter.h"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "common/testing/latch.h"
#include "common/testing/log_capture.h"
#include "common/testing/private_files.h"
#include "history/testing/history_app.h"
#include "history/usage_queries.h"
#include "settings/settings_service.h"

namespace murmex::history {
namespace {

using testing::HistoryApp;
using testing::kMarch1At0005;

// The whole store as text, read on the writer thread after everything sent before.
struct Snapshot {
  std::vector<std::string> days;  // "date words dictations phrases"
  std::vector<std::string> phrases;  // "id count last"
  std::string since;
  bool operator==(const Snapshot&) const = default;
};

Result<Snapshot> snapshot(UsageCounter& counter) {
  return run_on_usage_thread<Snapshot>(counter, [](sqlite::Connection& db, const UsageClock&) -> Result<Snapshot> {
    Snapshot s;
    auto days = db.prepare("SELECT date, words_dictated, dictations, phrases_inserted FROM usage_daily ORDER BY date");
    while (days && *days->step())
      s.days.push_back(fmt::format("{} {} {} {}", days->column_text(0), days->column_int64(1), days->column_int64(2),
                                   days->column_int64(3)));
    auto phrases = db.prepare("SELECT phrase_id, inserted_count, last_inserted_at FROM phrase_usage ORDER BY phrase_id");
    while (phrases && *phrases->step())
      s.phrases.push_back(fmt::format("{} {} {}", phrases->column_int64(0), phrases->column_int64(1),
                                      phrases->column_int64(2)));
    auto since = db.prepare("SELECT value FROM usage_meta WHERE key = 'counting_since'");
    if (since && *since->step()) s.since = since->column_text(0);
    return s;
  });
}

struct UsageEnv {
  explicit UsageEnv(std::int64_t start = kMarch1At0005) : env(start, "murmex-usage") {}
  std::shared_ptr<UsageCounter> start() { return start_usage_counter(*env.app); }
  LocalDateTime at(std::int64_t t) const { return {t, env.desktop->utc_offset_at(t)}; }
  HistoryApp env;
};

TEST(UsageCounter, RecordsAddToTheDayAndToEachPhrase) {
  struct Case {
    const char* name;
    std::uint64_t words;
    std::vector<std::int64_t> ids;
    std::vector<std::string> days;
    std::vector<std::string> phrases;
    std::size_t changes;
  };
  const std::int64_t t = kMarch1At0005;
  const Case cases[] = {
      {"nothing to count", 0, {}, {}, {}, 0},
      {"a typed trigger", 0, {7}, {"2025-03-01 0 0 1"}, {fmt::format("7 1 {}", t)}, 1},
      {"a dictation with one phrase twice", 12, {7, 7}, {"2025-03-01 12 1 2"}, {fmt::format("7 2 {}", t)}, 1},
      {"more words than 32 bits hold", 5'000'000'000, {}, {"2025-03-01 4294967295 1 0"}, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UsageEnv u;
    auto counter = u.start();
    record_usage(*counter, u.at(t), c.words, c.ids);
    auto s = snapshot(*counter);
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->days, c.days);
    EXPECT_EQ(s->phrases, c.phrases);
    EXPECT_EQ(s->since, "2025-03-01");
    EXPECT_EQ(u.env.events->count(kUsageChangedEvent), c.changes);
  }
}

// At exit the counter is dropped right after the last dictation: what was
// queued is stored before the drop returns.
TEST(UsageCounter, DroppingTheCounterStoresEverythingQueued) {
  UsageEnv u;
  const std::int64_t t = kMarch1At0005;
  auto counter = u.start();
  for (int i = 0; i < 200; ++i) record_usage(*counter, u.at(t), 3, std::vector<std::int64_t>{9});
  counter.reset();
  auto reopened = u.start();
  auto s = snapshot(*reopened);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->days, std::vector<std::string>{"2025-03-01 600 200 200"});
  EXPECT_EQ(s->phrases, std::vector<std::string>{fmt::format("9 200 {}", t)});
}

TEST(UsageCounter, ADayIsTheRecordsOwnLocalDateAcrossMidnightAndZoneChanges) {
  UsageEnv u(kMarch1At0005 - 6 * 60);  // 2025-02-28 23:59 UTC
  auto counter = u.start();
  ASSERT_TRUE(snapshot(*counter));  // opened on the 28th
  const LocalDateTime late = u.at(kMarch1At0005 - 6 * 60);
  u.env.clock->advance(std::chrono::minutes(6));  // the writer sees it after midnight
  record_usage(*counter, late, 3, {});
  record_usage(*counter, u.at(kMarch1At0005), 4, {});
  u.env.desktop->set_utc_offset(-3600);  // the machine moves an hour west: 23:05 on the 28th again
  record_usage(*counter, u.at(kMarch1At0005), 5, std::vector<std::int64_t>{1});
  u.env.desktop->set_utc_offset(14 * 3600);  // and far east: the 1st, 14:05
  record_usage(*counter, u.at(kMarch1At0005), 6, {});
  auto s = snapshot(*counter);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->days, (std::vector<std::string>{"2025-02-28 8 2 1", "2025-03-01 10 2 0"}));
  EXPECT_EQ(s->since, "2025-02-28");
}

TEST(UsageCounter, StartAndEachNewDayPruneRowsOlderThan400Days) {
  UsageEnv u;
  const civil::Date today{2025, 3, 1};
  {
    std::filesystem::create_directories(u.env.data_dir());
    auto db = sqlite::Connection::open(u.env.data_dir() / "usage.db").value();
    ASSERT_TRUE(open_usage_store(db, civil::add_days(today, -500)));
    for (std::int64_t back : {401, 400, 399, 1})
      ASSERT_TRUE(db.execute("INSERT INTO usage_daily (date, words_dictated) VALUES (?1, 1)",
                             civil::format_date(civil::add_days(today, -back))));
    ASSERT_TRUE(db.execute("INSERT INTO phrase_usage (phrase_id, inserted_count, last_inserted_at) VALUES (3, 1, 0)"));
  }
  auto counter = u.start();
  auto s = snapshot(*counter);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->days, (std::vector<std::string>{"2024-01-26 1 0 0", "2024-01-27 1 0 0", "2025-02-28 1 0 0"}));
  EXPECT_EQ(s->phrases, std::vector<std::string>{"3 1 0"});
  EXPECT_EQ(s->since, "2023-10-18");  // the first start's day is kept

  // A record of the next day prunes with that day; an older record prunes nothing.
  record_usage(*counter, u.at(kMarch1At0005 + 86400), 2, {});
  record_usage(*counter, u.at(kMarch1At0005 - 400 * 86400), 2, {});
  s = snapshot(*counter);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->days, (std::vector<std::string>{"2024-01-26 2 1 0", "2024-01-27 1 0 0", "2025-02-28 1 0 0",
                                               "2025-03-02 2 1 0"}));
}

TEST(UsageCounter, MigrationsOfUsageDb) {
  struct Case {
    const char* name;
    std::function<void(sqlite::Connection&)> prepare;
    bool available;
    std::int64_t version_after;
  };
  const Case cases[] = {
      {"fresh", [](sqlite::Connection&) {}, true, 1},
      {"current", [](sqlite::Connection& db) { ASSERT_TRUE(open_usage_store(db, {2025, 1, 1})); }, true, 1},
      {"newer", [](sqlite::Connection& db) { ASSERT_TRUE(db.set_user_version(2)); }, false, 2},
      // The third table is in the way: the first two are rolled back with it.
      {"failing step", [](sqlite::Connection& db) { ASSERT_TRUE(db.exec("CREATE TABLE usage_meta (x)")); }, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UsageEnv u;
    std::filesystem::create_directories(u.env.data_dir());
    {
      auto db = sqlite::Connection::open(u.env.data_dir() / "usage.db").value();
      c.prepare(db);
    }
    log::ScopedCapture logs;
    auto counter = u.start();
    auto summary = get_usage_summary(*counter, 1);
    EXPECT_EQ(summary.ok(), c.available) << (summary ? "" : summary.error());
    if (!c.available) {
      EXPECT_EQ(summary.error(), kUsageUnavailable);
      EXPECT_EQ(logs->starting_with("Usage counter unavailable (could not open the store): ").size(), 1u);
      EXPECT_EQ(get_phrase_usage(*counter).error(), kUsageUnavailable);
      EXPECT_EQ(reset_usage_stats(*u.env.app, *counter).error(), kUsageUnavailable);
      record_usage(*counter, u.at(kMarch1At0005), 3, {});  // dropped silently
    }
    counter.reset();
    auto db = sqlite::Connection::open(u.env.data_dir() / "usage.db").value();
    EXPECT_EQ(*db.user_version(), c.version_after);
    EXPECT_EQ(*db.query_int64("SELECT COUNT(*) FROM sqlite_master WHERE name = 'usage_daily'"), c.version_after == 1);
  }
}

TEST(UsageCounter, StartedFirstItMakesItsFolderAndKeepsTheStoreTheUsersAlone) {
  struct Case {
    const char* name;
    bool left_open;  // by an earlier release: the data folder 0755, usage.db 0644
  };
  for (const Case c : {Case{"no data folder yet", false}, Case{"folder and store left open", true}}) {
    SCOPED_TRACE(c.name);
    UsageEnv u;
    test_support::ScopedUmask usual(022);
    const auto data = u.env.data_dir();
    const auto store = data / kUsageDbFileName;
    if (c.left_open) {
      std::filesystem::create_directories(data);
      sqlite::Connection::open(store).value();
      std::filesystem::permissions(data, std::filesystem::perms(0755));
      std::filesystem::permissions(store, std::filesystem::perms(0644));
    } else {
      ASSERT_FALSE(std::filesystem::exists(data));
    }
    auto counter = u.start();
    record_usage(*counter, u.at(kMarch1At0005), 3, {});
    auto summary = get_usage_summary(*counter, 1);
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(snapshot(*counter)->days, std::vector<std::string>{"2025-03-01 3 1 0"});
    test_support::expect_users_alone({data}, {store});
  }
}

TEST(UsageCounter, WithoutADataDirectoryOrAWriterNothingIsCounted) {
  HistoryApp env;
  log::ScopedCapture logs;
  auto counter = start_usage_counter(std::nullopt, true, {}, UsageClock(env.clock, env.app->platform().local_time));
  EXPECT_EQ(get_usage_summary(*counter, 3).error(), kUsageUnavailable);
  EXPECT_EQ(logs->count("Usage counter unavailable (could not open the store): no app data directory"), 1u);

  auto [sender, receiver] = channel<UsageMessage>();
  { auto gone = std::move(receiver); }
  UsageCounter orphan(std::move(sender), true, UsageClock(env.clock, env.app->platform().local_time));
  record_usage(orphan, {kMarch1At0005, 0}, 4, {});
  EXPECT_EQ(logs->count("Usage counter: writer gone; counts dropped"), 1u);
  EXPECT_EQ(get_phrase_usage(orphan).error(), kUsageUnavailable);
}

TEST(UsageQueries, AStalledWriterIsAnsweredAfterThreeSecondsAndTheLateJobStillRuns) {
  UsageEnv u;
  auto counter = u.start();
  record_usage(*counter, u.at(kMarch1At0005), 9, {});
  murmex::test_support::Latch release(1);
  ASSERT_TRUE(counter->send(UsageJob{[&release](sqlite::Connection*, const UsageClock&) { release.wait(); }}));
  // The settings store may hold a timer of its own; wait for the reply's.
  const std::size_t timers = u.env.clock->pending_timers();
  auto reset = std::async(std::launch::async, [&] { return reset_usage_stats(*u.env.app, *counter); });
  if (!u.env.clock->wait_for_timers(timers + 1)) {
    release.count_down();
    FAIL() << "the reset never waited";
  }
  u.env.clock->advance(std::chrono::milliseconds(2999));
  EXPECT_EQ(reset.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  u.env.clock->advance(std::chrono::milliseconds(1));
  auto answered = reset.get();
  ASSERT_FALSE(answered);
  EXPECT_EQ(answered.error(), kUsageNoResponse);
  release.count_down();
  auto s = snapshot(*counter);  // the reset ran when its turn came
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->days.empty());
  EXPECT_EQ(u.env.events->count(kUsageChangedEvent), 1u);  // the record's, none for the unanswered reset
}

TEST(UsageQueries, SummaryWindowsTotalsAndFirstRecordedDay) {
  UsageEnv u;
  auto counter = u.start();
  auto fresh = get_usage_summary(*counter, 3);
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(json::to_text(*fresh),
            R"({"enabled":true,"today":"2025-03-01","window_start":"2025-02-27","words_dictated":0,"dictations":0,)"
            R"("phrases_inserted":0,"days":[{"date":"2025-02-27","words_dictated":0,"dictations":0,"phrases_inserted":0},)"
            R"({"date":"2025-02-28","words_dictated":0,"dictations":0,"phrases_inserted":0},)"
            R"({"date":"2025-03-01","words_dictated":0,"dictations":0,"phrases_inserted":0}],)"
            R"("counting_since":"2025-03-01","first_recorded_day":null})");
  record_usage(*counter, u.at(kMarch1At0005 - 10 * 86400), 100, {});
  record_usage(*counter, u.at(kMarch1At0005 - 86400), 5, std::vector<std::int64_t>{2});
  record_usage(*counter, u.at(kMarch1At0005), 7, {});
  struct Case {
    std::uint32_t days;
    std::size_t listed;
    const char* start;
    std::int64_t words;
  };
  const Case cases[] = {{0, 1, "2025-03-01", 7}, {7, 7, "2025-02-23", 12}, {1000, 400, "2024-01-27", 112}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.days);
    auto s = get_usage_summary(*counter, c.days);
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->days.size(), c.listed);
    EXPECT_EQ(s->window_start, c.start);
    EXPECT_EQ(s->days.front().date, c.start);
    EXPECT_EQ(s->days.back().date, "2025-03-01");
    EXPECT_EQ(s->words_dictated, c.words);
    std::int64_t sum = 0;
    for (const auto& d : s->days) sum += d.words_dictated;
    EXPECT_EQ(sum, c.words);
    EXPECT_EQ(s->first_recorded_day, "2025-02-19");
  }
  ASSERT_TRUE(change_usage_counts_setting(*u.env.app, *counter, false));
  EXPECT_FALSE(settings::get_settings(*u.env.app).usage_counts_enabled);
  record_usage(*counter, u.at(kMarch1At0005), 50, {});  // dropped at the source
  auto off = get_usage_summary(*counter, 1);
  EXPECT_FALSE(off->enabled);
  EXPECT_EQ(off->words_dictated, 7);
}

TEST(UsageQueries, PhraseOrderAndReset) {
  UsageEnv u;
  auto counter = u.start();
  const std::int64_t t = kMarch1At0005;
  record_usage(*counter, u.at(t - 50), 0, std::vector<std::int64_t>{5, 5, 9});
  record_usage(*counter, u.at(t), 0, std::vector<std::int64_t>{9, 3});
  record_usage(*counter, u.at(t - 100), 0, std::vector<std::int64_t>{4});  // older: the time never moves back
  record_usage(*counter, u.at(t), 0, std::vector<std::int64_t>{1});
  auto list = get_phrase_usage(*counter);
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(*list, (std::vector<PhraseUsage>{{9, 2, t}, {5, 2, t - 50}, {1, 1, t}, {3, 1, t}, {4, 1, t - 100}}));

  u.env.clock->advance(std::chrono::hours(24));
  const std::size_t changes = u.env.events->count(kUsageChangedEvent);
  ASSERT_TRUE(reset_usage_stats(*u.env.app, *counter));
  EXPECT_EQ(u.env.events->count(kUsageChangedEvent), changes + 1);
  EXPECT_EQ(get_phrase_usage(*counter)->size(), 0u);
  auto s = get_usage_summary(*counter, 2);
  EXPECT_EQ(s->counting_since, "2025-03-02");
  EXPECT_EQ(s->first_recorded_day, std::nullopt);
  EXPECT_EQ(s->phrases_inserted, 0);
}

}  // namespace
}  // namespace murmex::history
