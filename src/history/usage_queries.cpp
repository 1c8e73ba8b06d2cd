#include "history/usage_queries.h"

#include <map>

#include "app_context/app_handle.h"
#include "platform/events.h"
#include "settings/settings_service.h"

namespace murmex::history {
namespace {

using json::field;

constexpr json::FieldSpec kDayFields[] = {
    field<&UsageDay::date>("date", json::required, "The local calendar date, YYYY-MM-DD."),
    field<&UsageDay::words_dictated>("words_dictated", json::required),
    field<&UsageDay::dictations>("dictations", json::required),
    field<&UsageDay::phrases_inserted>("phrases_inserted", json::required),
};
constexpr json::RecordSpec kDay{.name = "UsageDay", .fields = kDayFields, .doc = "One local day's totals."};

constexpr json::FieldSpec kSummaryFields[] = {
    field<&UsageSummary::enabled>("enabled", json::required,
                                  "The usage-counting switch; when false nothing is being recorded."),
    field<&UsageSummary::today>("today", json::required, "Today's local date, the window's last day."),
    field<&UsageSummary::window_start>("window_start", json::required, "The window's first day."),
    field<&UsageSummary::words_dictated>("words_dictated", json::required, "Words dictated in the window."),
    field<&UsageSummary::dictations>("dictations", json::required, "Dictations in the window."),
    field<&UsageSummary::phrases_inserted>("phrases_inserted", json::required, "Phrase insertions in the window."),
    field<&UsageSummary::days>("days", json::required,
                               "Every day of the window, oldest first; a day with nothing recorded has zeros."),
    field<&UsageSummary::counting_since>(
        "counting_since", json::required,
        "The local date counting started on this computer (store created, or counts cleared)."),
    field<&UsageSummary::first_recorded_day>("first_recorded_day", json::required,
                                             "The earliest day that has a row at all; null when nothing was ever recorded."),
};
constexpr json::RecordSpec kSummary{
    .name = "UsageSummary",
    .fields = kSummaryFields,
    .doc = "Totals for the last `days` local days (today included), plus every day of that window."};

constexpr json::FieldSpec kPhraseFields[] = {
    field<&PhraseUsage::phrase_id>("phrase_id", json::required, "The phrase library's row id."),
    field<&PhraseUsage::inserted_count>("inserted_count", json::required),
    field<&PhraseUsage::last_inserted_at>("last_inserted_at", json::required, "Unix seconds of the latest insertion."),
};
constexpr json::RecordSpec kPhrase{.name = "PhraseUsage", .fields = kPhraseFields,
                                   .doc = "How often one phrase was inserted."};

}  // namespace

const json::RecordSpec& json_fields(const UsageDay*) { return kDay; }
const json::RecordSpec& json_fields(const UsageSummary*) { return kSummary; }
const json::RecordSpec& json_fields(const PhraseUsage*) { return kPhrase; }

Result<UsageSummary> query_usage_summary(sqlite::Connection& db, std::uint32_t days, bool enabled,
                                         const civil::Date& today) {
  const std::uint32_t n = days == 0 ? 1 : std::min(days, MAX_SUMMARY_DAYS);
  const civil::Date start = civil::add_days(today, -static_cast<std::int64_t>(n - 1));
  UsageSummary summary;
  summary.enabled = enabled;
  summary.today = civil::format_date(today);
  summary.window_start = civil::format_date(start);
  std::map<std::string, UsageDay> rows;
  {
    auto stmt = db.prepare(
        "SELECT date, words_dictated, dictations, phrases_inserted FROM usage_daily WHERE date >= ?1 AND date <= ?2");
    if (!stmt) return std::move(stmt).take_error();
    if (auto bound = stmt->bind_all(summary.window_start, summary.today); !bound) return std::move(bound).take_error();
    while (true) {
      auto row = stmt->step();
      if (!row) return std::move(row).take_error();
      if (!*row) break;
      UsageDay day{stmt->column_text(0), stmt->column_int64(1), stmt->column_int64(2), stmt->column_int64(3)};
      rows[day.date] = day;
    }
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::string date = civil::format_date(civil::add_days(start, i));
    auto found = rows.find(date);
    UsageDay day = found != rows.end() ? found->second : UsageDay{date, 0, 0, 0};
    summary.words_dictated += day.words_dictated;
    summary.dictations += day.dictations;
    summary.phrases_inserted += day.phrases_inserted;
    summary.days.push_back(std::move(day));
  }
  {
    auto stmt = db.prepare("SELECT value FROM usage_meta WHERE key = 'counting_since'");
    if (!stmt) return std::move(stmt).take_error();
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    summary.counting_since = *row ? stmt->column_text(0) : summary.today;
  }
  {
    auto stmt = db.prepare("SELECT MIN(date) FROM usage_daily");
    if (!stmt) return std::move(stmt).take_error();
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    if (*row && !stmt->column_is_null(0)) summary.first_recorded_day = stmt->column_text(0);
  }
  return summary;
}

Result<std::vector<PhraseUsage>> query_phrase_usage(sqlite::Connection& db) {
  auto stmt = db.prepare(
      "SELECT phrase_id, inserted_count, last_inserted_at FROM phrase_usage "
      "ORDER BY inserted_count DESC, last_inserted_at DESC, phrase_id");
  if (!stmt) return std::move(stmt).take_error();
  std::vector<PhraseUsage> out;
  while (true) {
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    if (!*row) return out;
    out.push_back({stmt->column_int64(0), stmt->column_int64(1), stmt->column_int64(2)});
  }
}

Status reset_usage_counts(sqlite::Connection& db, const civil::Date& today) {
  Status result = db.exec("BEGIN DEFERRED");
  if (result) result = db.exec("DELETE FROM usage_daily");
  if (result) result = db.exec("DELETE FROM phrase_usage");
  if (result)
    result = db.execute(
        "INSERT INTO usage_meta (key, value) VALUES ('counting_since', ?1) "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
        civil::format_date(today));
  if (result) result = db.exec("COMMIT");
  if (!result && db.in_transaction()) (void)db.exec("ROLLBACK");
  return result;
}

Result<UsageSummary> get_usage_summary(UsageCounter& counter, std::uint32_t days) {
  const bool enabled = counter.enabled();
  return run_on_usage_thread<UsageSummary>(counter, [days, enabled](sqlite::Connection& db, const UsageClock& clock) {
    return query_usage_summary(db, days, enabled, clock.now().date());
  });
}

Result<std::vector<PhraseUsage>> get_phrase_usage(UsageCounter& counter) {
  return run_on_usage_thread<std::vector<PhraseUsage>>(
      counter, [](sqlite::Connection& db, const UsageClock&) { return query_phrase_usage(db); });
}

Status reset_usage_stats(const AppHandle& app, UsageCounter& counter) {
  auto reset = run_on_usage_thread<std::monostate>(
      counter, [](sqlite::Connection& db, const UsageClock& clock) -> Result<std::monostate> {
        if (auto done = reset_usage_counts(db, clock.now().date()); !done) return std::move(done).take_error();
        return std::monostate{};
      });
  if (!reset) return std::move(reset).take_error();
  (void)platform::emit(*app.platform().events, UsageChangedEvent{});
  return {};
}

Status change_usage_counts_setting(const AppHandle& app, UsageCounter& counter, bool enabled) {
  auto stored = settings::save_settings(app, [&](settings::AppSettings& s) { s.usage_counts_enabled = enabled; });
  if (!stored) return stored;
  counter.set_enabled(enabled);
  return {};
}

}  // namespace murmex::history
