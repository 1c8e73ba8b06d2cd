// The dictation history: history.db (one row per finished dictation, its
// schema and the takeover of an earlier layer's migration count) and the
// recordings folder beside it, the retention clean-up, and the operations on
// single rows that the history commands and re-transcription use.
//
// Every operation opens its own connection (busy timeout 5000 ms) and closes
// it when done; nothing in the program locks the history, SQLite's file locks
// order the writers.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_context/app_handle.h"
#include "common/result.h"
#include "common/sqlite.h"
#include "history/history_records.h"

namespace murmex::history {

inline constexpr const char* kHistoryLogTarget = "murmex_app_lib::managers::history";
inline constexpr const char* kHistoryDbFileName = "history.db";
inline constexpr const char* kRecordingsDirName = "recordings";
inline constexpr std::uint64_t kMaxPageSize = 100;

// Entry N brings the file to schema version N.
extern const std::array<std::string_view, 4> HISTORY_MIGRATIONS;

// The table in which the SQL layer of earlier releases counted its applied
// migrations (rows with an integer `version` and a `success` flag).
inline constexpr std::string_view kLegacyMigrationTable = "_sqlx_migrations";

// Takes over the earlier layer's count into `user_version`, once.
Status convert_legacy_tracking(sqlite::Connection& db);

// "Recording " and the local date and time, "March  1, 2025 - 12:05AM".
std::string recording_title(std::int64_t unix_seconds, std::int32_t utc_offset_seconds);

// The recording `file_name` inside `recordings_dir`, or none when the name is
// not one plain file name (empty, "." or "..", a separator, a drive prefix, a
// NUL): names come from the database and the pages, and must never reach
// outside the folder.
std::optional<std::filesystem::path> recording_path(const std::filesystem::path& recordings_dir,
                                                    std::string_view file_name);

// A name for a new recording made at `unix_seconds`: "murmex-{t}.wav", or
// "murmex-{t}-{n}.wav" with the lowest n from 2 on that is free, so a second
// dictation in the same second never overwrites the first.
std::string new_recording_file_name(const std::filesystem::path& recordings_dir, std::int64_t unix_seconds);

// Whether `file_name` is one that new_recording_file_name gives: "murmex-{t}.wav"
// or "murmex-{t}-{n}.wav" with n from 2 on, both numbers in plain decimal.
bool is_recording_file_name(std::string_view file_name);

// The nine columns, in schema order, into an entry; a value of another
// storage class fails with a conversion error naming the column.
Result<HistoryEntry> history_row_to_entry(const sqlite::Statement& row);

class HistoryManager {
 public:
  // Prepares the recordings folder and history.db in the application data
  // directory, and removes the recordings no row names. The caller ends
  // start-up on an error.
  static Result<std::shared_ptr<HistoryManager>> create(const AppHandle& app);

  const std::filesystem::path& db_path() const { return db_path_; }
  const std::filesystem::path& recordings_dir() const { return recordings_dir_; }

  // Stores a finished dictation, runs the clean-up and announces the entry.
  Result<HistoryEntry> save_transcription(std::string file_name, std::string transcription_text,
                                          bool post_process_requested,
                                          std::optional<std::string> post_processed_text,
                                          std::optional<std::string> post_process_prompt);

  // Applies the retention settings in force.
  Status cleanup_old_entries();

  Result<std::optional<HistoryEntry>> get_latest_completed_entry() const;
  Result<std::optional<HistoryEntry>> get_entry_by_id(std::int64_t id) const;

  // Newest first by id; with a limit, at most min(limit, 100) entries below
  // the cursor and whether more exist.
  Result<PaginatedHistory> get_history_entries(std::optional<std::int64_t> cursor,
                                               std::optional<std::uint64_t> limit) const;
  Status toggle_history_entry_saved(std::int64_t id);
  Result<std::string> get_audio_file_path(std::string_view file_name) const;
  Status delete_history_entry(std::int64_t id);
  Status update_history_limit(std::uint64_t limit);
  Status update_recording_retention_period(std::string_view period);

  // Writes the three text columns of a row and announces the whole row.
  Result<HistoryEntry> update_transcription(std::int64_t id, const std::string& transcription_text,
                                            const std::optional<std::string>& post_processed_text,
                                            const std::optional<std::string>& post_process_prompt);

 private:
  HistoryManager(AppHandle app, std::filesystem::path recordings_dir, std::filesystem::path db_path)
      : app_(std::move(app)), recordings_dir_(std::move(recordings_dir)), db_path_(std::move(db_path)) {}

  Result<sqlite::Connection> open() const;
  // The rows the retention settings in force remove, and the log line that
  // reports how many recordings went with them.
  struct RetentionCut {
    std::vector<std::pair<std::int64_t, std::string>> rows;
    const char* what = nullptr;
  };
  Result<RetentionCut> plan_cleanup(sqlite::Connection& db) const;
  // Deletes the rows inside the caller's transaction.
  Status delete_rows(sqlite::Connection& db, const std::vector<std::pair<std::int64_t, std::string>>& rows) const;
  // After the rows' commit: their recordings, confined to the recordings folder.
  std::size_t remove_recordings(const std::vector<std::pair<std::int64_t, std::string>>& rows) const;
  void finish_cleanup(const RetentionCut& cut) const;
  // Removes the program's own recordings that no row names: those a kill
  // left between a row's deletion and its file's.
  void remove_unlisted_recordings(sqlite::Connection& db) const;
  void announce(const HistoryUpdatePayload& payload) const;

  AppHandle app_;
  std::filesystem::path recordings_dir_;
  std::filesystem::path db_path_;
};

std::string entry_not_found(std::int64_t id);

}  // namespace murmex::history
