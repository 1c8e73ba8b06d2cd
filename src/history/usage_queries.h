// What the pages read and change of the usage counts: a summary of recent
// local days, the per-phrase counts and a reset run as jobs on the writer
// thread (after every record sent before them), each answered within
// USAGE_REPLY_TIMEOUT; and the counting switch, which stays off that thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/json_record.h"
#include "common/result.h"
#include "history/usage_counter.h"

namespace murmex::history {

inline constexpr std::uint32_t MAX_SUMMARY_DAYS = 400;
inline constexpr std::chrono::seconds USAGE_REPLY_TIMEOUT{3};
inline constexpr const char* kUsageUnavailable = "The usage counter is not available.";
inline constexpr const char* kUsageNoResponse = "The usage counter did not respond.";

struct UsageDay {
  std::string date;
  std::int64_t words_dictated = 0;
  std::int64_t dictations = 0;
  std::int64_t phrases_inserted = 0;
  bool operator==(const UsageDay&) const = default;
};
const json::RecordSpec& json_fields(const UsageDay*);

struct UsageSummary {
  bool enabled = false;
  std::string today;
  std::string window_start;
  std::int64_t words_dictated = 0;
  std::int64_t dictations = 0;
  std::int64_t phrases_inserted = 0;
  std::vector<UsageDay> days;
  std::string counting_since;
  std::optional<std::string> first_recorded_day;
};
const json::RecordSpec& json_fields(const UsageSummary*);

struct PhraseUsage {
  std::int64_t phrase_id = 0;
  std::int64_t inserted_count = 0;
  std::int64_t last_inserted_at = 0;
  bool operator==(const PhraseUsage&) const = default;
};
const json::RecordSpec& json_fields(const PhraseUsage*);

// The jobs, on the writer thread's connection.
Result<UsageSummary> query_usage_summary(sqlite::Connection& db, std::uint32_t days, bool enabled,
                                         const civil::Date& today);
Result<std::vector<PhraseUsage>> query_phrase_usage(sqlite::Connection& db);
Status reset_usage_counts(sqlite::Connection& db, const civil::Date& today);

// Sends `job` to the writer thread and waits for its answer on the counter's
// clock, at most USAGE_REPLY_TIMEOUT. A late answer is dropped; the job's
// effects remain.
template <typename T>
Result<T> run_on_usage_thread(UsageCounter& counter,
                              std::function<Result<T>(sqlite::Connection&, const UsageClock&)> job) {
  auto [reply, answer] = oneshot<Result<T>>();
  auto shared_reply = std::make_shared<ReplySender<Result<T>>>(std::move(reply));
  UsageJob boxed{[shared_reply, job = std::move(job)](sqlite::Connection* db, const UsageClock& clock) {
    if (!db) shared_reply->send(Result<T>(Error{kUsageUnavailable}));
    else shared_reply->send(job(*db, clock));
  }};
  if (!counter.send(std::move(boxed))) return Error{kUsageUnavailable};
  auto [value, why] = answer.recv_timeout(counter.clock().clock(), USAGE_REPLY_TIMEOUT);
  if (!value) return Error{kUsageNoResponse};
  return std::move(*value);
}

// The bodies of the four usage commands.
Result<UsageSummary> get_usage_summary(UsageCounter& counter, std::uint32_t days);
Result<std::vector<PhraseUsage>> get_phrase_usage(UsageCounter& counter);
Status reset_usage_stats(const AppHandle& app, UsageCounter& counter);
// Counting switches only once the choice is stored.
Status change_usage_counts_setting(const AppHandle& app, UsageCounter& counter, bool enabled);

}  // namespace murmex::history
