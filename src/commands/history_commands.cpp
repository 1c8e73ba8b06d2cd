#include "commands/history_commands.h"

#include "commands/history_types.h"
#include "history/history_store.h"
#include "history/retry.h"
#include "history/usage_queries.h"

namespace murmex::commands {
namespace {

using bridge::Async;
using bridge::command;
using bridge::State;
using bridge::Sync;
using history::HistoryManager;
using history::RetryTranscriber;
using history::UsageCounter;

Result<history::PaginatedHistory> get_history_entries(State<HistoryManager> history,
                                                      std::optional<std::int64_t> cursor,
                                                      std::optional<std::uint64_t> limit) {
  return history->get_history_entries(cursor, limit);
}

Status toggle_history_entry_saved(State<HistoryManager> history, std::int64_t id) {
  return history->toggle_history_entry_saved(id);
}

Result<std::string> get_audio_file_path(State<HistoryManager> history, std::string file_name) {
  return history->get_audio_file_path(file_name);
}

Status delete_history_entry(State<HistoryManager> history, std::int64_t id) {
  return history->delete_history_entry(id);
}

Status retry_history_entry_transcription(State<HistoryManager> history, State<RetryTranscriber> transcriber,
                                         std::int64_t id) {
  return history::retry_history_entry_transcription(*history, *transcriber, id);
}

Status update_history_limit(State<HistoryManager> history, std::uint64_t limit) {
  return history->update_history_limit(limit);
}

Status update_recording_retention_period(State<HistoryManager> history, std::string period) {
  return history->update_recording_retention_period(period);
}

Result<history::UsageSummary> get_usage_summary(State<UsageCounter> usage, std::uint32_t days) {
  return history::get_usage_summary(*usage, days);
}

Result<std::vector<history::PhraseUsage>> get_phrase_usage(State<UsageCounter> usage) {
  return history::get_phrase_usage(*usage);
}

Status reset_usage_stats(const AppHandle& app, State<UsageCounter> usage) {
  return history::reset_usage_stats(app, *usage);
}

Status change_usage_counts_setting(const AppHandle& app, State<UsageCounter> usage, bool enabled) {
  return history::change_usage_counts_setting(app, *usage, enabled);
}

const bridge::CommandRow kHistoryRows[] = {
    command<"get_history_entries", Async, &get_history_entries, "history_manager", "cursor", "limit">(),
    command<"toggle_history_entry_saved", Async, &toggle_history_entry_saved, "history_manager", "id">(),
    command<"get_audio_file_path", Async, &get_audio_file_path, "history_manager", "file_name">(),
    command<"delete_history_entry", Async, &delete_history_entry, "history_manager", "id">(),
    command<"retry_history_entry_transcription", Async, &retry_history_entry_transcription, "history_manager",
            "transcription_manager", "id">(),
    command<"update_history_limit", Async, &update_history_limit, "history_manager", "limit">(),
    command<"update_recording_retention_period", Async, &update_recording_retention_period, "history_manager",
            "period">(),
};

// Synchronous, as the pages' client expects: the three that ask the usage
// writer thread hold the calling thread for at most the writer's three-second
// answer limit.
const bridge::CommandRow kUsageRows[] = {
    command<"get_usage_summary", Sync, &get_usage_summary, "usage", "days">(
        "Totals for the last `days` local days (today included) and each day of that window."),
    command<"get_phrase_usage", Sync, &get_phrase_usage, "usage">(
        "How often each phrase (by library row id) was inserted, most used first."),
    command<"reset_usage_stats", Sync, &reset_usage_stats, "usage">(
        "Clears the counts: deletes every count kept on this computer; counting, if switched on, starts again "
        "today."),
    command<"change_usage_counts_setting", Sync, &change_usage_counts_setting, "usage", "enabled">(
        "Sets the usage-counting switch. Off: nothing more is recorded, and the existing counts stay until cleared."),
};

}  // namespace

std::span<const bridge::CommandRow> history_rows() { return kHistoryRows; }
std::span<const bridge::CommandRow> usage_rows() { return kUsageRows; }

}  // namespace murmex::commands
