// History and usage databases: saving one dictation and listing the newest
// page of 30 in a 100,000-row history, and usage upserts, each beside the raw
// sqlite3 API running the same statements in the same run, so the cost of our
// layer shows as a ratio.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include "app_context/app_handle.h"
#include "common/clock.h"
#include "common/sqlite.h"
#include "history/history_store.h"
#include "history/usage_counter.h"
#include "platform/sim/recording_event_sink.h"
#include "platform/sim/sim_platform.h"
#include "settings/settings_service.h"

namespace {

using namespace murmex;
namespace fs = std::filesystem;

constexpr int kRows = 100'000;
constexpr const char* kInsert =
    "INSERT INTO transcription_history (file_name, timestamp, saved, title, transcription_text, post_processed_text, "
    "post_process_prompt, post_process_requested) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
constexpr const char* kPage =
    "SELECT id, file_name, timestamp, saved, title, transcription_text, post_processed_text, post_process_prompt, "
    "post_process_requested FROM transcription_history ORDER BY id DESC LIMIT ?1";
const std::string kText = "The patient reports two days of cough and mild fever without shortness of breath.";

struct History {
  fs::path root = fs::temp_directory_path() / ("murmex-history-bench-" + std::to_string(::getpid()));
  std::unique_ptr<AppHandle> app;
  std::shared_ptr<history::HistoryManager> manager;

  History() {
    fs::remove_all(root);
    auto desktop = std::make_shared<platform::sim::SimDesktop>();
    desktop->set_data_root(root);
    auto platform = platform::sim::make_platform(desktop);
    platform.events = std::make_shared<platform::sim::RecordingEventSink>();
    auto clock = std::make_shared<ManualClock>();
    app = std::make_unique<AppHandle>(std::move(platform), clock, std::make_shared<StoreRegistry>(clock));
    // A long history is kept whole: the clean-up has nothing to do.
    (void)settings::update_settings(*app, [](settings::AppSettings& s) {
      s.recording_retention_period = settings::RecordingRetentionPeriod::Never;
    }).value();
    manager = history::HistoryManager::create(*app).value();
    auto db = sqlite::Connection::open(manager->db_path()).value();
    auto tx = sqlite::Transaction::begin(db).value();
    for (int i = 0; i < kRows; ++i)
      (void)db.execute(kInsert, fmt::format("murmex-{}.wav", i), std::int64_t{1'700'000'000} + i, false,
                       "Recording March  1, 2025 - 12:05AM", kText, kText, "Tidy", true);
    (void)tx.commit();
  }
  ~History() {
    app->state().clear();
    fs::remove_all(root);
  }
};

History& history_fixture() {
  static History h;
  return h;
}

sqlite3* raw_open(const fs::path& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  sqlite3_busy_timeout(db, 5000);
  return db;
}

void BM_HistorySave(benchmark::State& state) {
  auto& h = history_fixture();
  for (auto _ : state) {
    auto entry = h.manager->save_transcription("murmex-bench.wav", kText, true, kText, "Tidy");
    benchmark::DoNotOptimize(entry);
  }
}

// The same work with the C API: its own connection per save, one insert.
void BM_HistorySaveRawSqlite(benchmark::State& state) {
  auto& h = history_fixture();
  const std::string title = "Recording March  1, 2025 - 12:05AM";
  for (auto _ : state) {
    sqlite3* db = raw_open(h.manager->db_path());
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, kInsert, -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, "murmex-bench.wav", -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 2, 1'800'000'000);
    sqlite3_bind_int64(stmt, 3, 0);
    sqlite3_bind_text(stmt, 4, title.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 5, kText.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 6, kText.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 7, "Tidy", -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 8, 1);
    sqlite3_step(stmt);
    benchmark::DoNotOptimize(sqlite3_last_insert_rowid(db));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }
}

void BM_HistoryNewestPage(benchmark::State& state) {
  auto& h = history_fixture();
  for (auto _ : state) {
    auto page = h.manager->get_history_entries(std::nullopt, 30);
    benchmark::DoNotOptimize(page);
  }
}

void BM_HistoryNewestPageRawSqlite(benchmark::State& state) {
  auto& h = history_fixture();
  struct Row {
    std::int64_t id, timestamp;
    std::string file_name, title, text;
    std::optional<std::string> processed, prompt;
    bool saved, requested;
  };
  for (auto _ : state) {
    sqlite3* db = raw_open(h.manager->db_path());
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, kPage, -1, &stmt, nullptr);
    sqlite3_bind_int64(stmt, 1, 31);
    std::vector<Row> rows;
    auto text = [&](int c) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)), sqlite3_column_bytes(stmt, c)); };
    auto maybe = [&](int c) -> std::optional<std::string> {
      if (sqlite3_column_type(stmt, c) == SQLITE_NULL) return std::nullopt;
      return text(c);
    };
    while (sqlite3_step(stmt) == SQLITE_ROW)
      rows.push_back({sqlite3_column_int64(stmt, 0), sqlite3_column_int64(stmt, 2), text(1), text(4), text(5),
                      maybe(6), maybe(7), sqlite3_column_int64(stmt, 3) != 0, sqlite3_column_int64(stmt, 8) != 0});
    if (rows.size() > 30) rows.pop_back();
    benchmark::DoNotOptimize(rows);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }
}

struct Usage {
  fs::path root = fs::temp_directory_path() / ("murmex-usage-bench-" + std::to_string(::getpid()));
  std::optional<sqlite::Connection> db;
  Usage() {
    fs::remove_all(root);
    fs::create_directories(root);
    db.emplace(sqlite::Connection::open(root / "usage.db").value());
    (void)history::open_usage_store(*db, {2025, 3, 1});
  }
  ~Usage() {
    db.reset();
    fs::remove_all(root);
  }
};

void BM_UsageUpsert(benchmark::State& state) {
  Usage u;
  history::UsageRecord record{{42}, {1'740'787'500, 0}, 12, 1};
  for (auto _ : state) {
    auto saved = history::save_usage_record(*u.db, record);
    benchmark::DoNotOptimize(saved);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_UsageUpsertRawSqlite(benchmark::State& state) {
  Usage u;
  sqlite3* db = raw_open(u.root / "usage.db");
  const char* day_sql =
      "INSERT INTO usage_daily (date, words_dictated, dictations, phrases_inserted) VALUES (?1, ?2, ?3, ?4) "
      "ON CONFLICT(date) DO UPDATE SET words_dictated = words_dictated + excluded.words_dictated, "
      "dictations = dictations + excluded.dictations, phrases_inserted = phrases_inserted + excluded.phrases_inserted";
  const char* phrase_sql =
      "INSERT INTO phrase_usage (phrase_id, inserted_count, last_inserted_at) VALUES (?1, 1, ?2) "
      "ON CONFLICT(phrase_id) DO UPDATE SET inserted_count = inserted_count + 1, "
      "last_inserted_at = MAX(last_inserted_at, excluded.last_inserted_at)";
  sqlite3_stmt* day = nullptr;
  sqlite3_stmt* phrase = nullptr;
  sqlite3_prepare_v2(db, day_sql, -1, &day, nullptr);
  sqlite3_prepare_v2(db, phrase_sql, -1, &phrase, nullptr);
  for (auto _ : state) {
    sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr);
    sqlite3_bind_text(day, 1, "2025-03-01", -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(day, 2, 12);
    sqlite3_bind_int64(day, 3, 1);
    sqlite3_bind_int64(day, 4, 1);
    sqlite3_step(day);
    sqlite3_reset(day);
    sqlite3_bind_int64(phrase, 1, 42);
    sqlite3_bind_int64(phrase, 2, 1'740'787'500);
    sqlite3_step(phrase);
    sqlite3_reset(phrase);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(day);
  sqlite3_finalize(phrase);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_HistorySave)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HistorySaveRawSqlite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HistoryNewestPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HistoryNewestPageRawSqlite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UsageUpsert)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UsageUpsertRawSqlite)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
