#include "history/history_store.h"

#include <algorithm>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "common/civil_time.h"
#include "common/log.h"
#include "common/unicode.h"
#include "common/utf8_path.h"
#include "platform/files.h"
#include "platform/local_time.h"
#include "settings/enums.h"
#include "settings/portable.h"
#include "settings/settings_service.h"

namespace murmex::history {

const std::array<std::string_view, 4> HISTORY_MIGRATIONS = {
    "CREATE TABLE IF NOT EXISTS transcription_history (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "file_name TEXT NOT NULL, timestamp INTEGER NOT NULL, saved BOOLEAN NOT NULL DEFAULT 0, "
    "title TEXT NOT NULL, transcription_text TEXT NOT NULL);",
    "ALTER TABLE transcription_history ADD COLUMN post_processed_text TEXT;",
    "ALTER TABLE transcription_history ADD COLUMN post_process_prompt TEXT;",
    "ALTER TABLE transcription_history ADD COLUMN post_process_requested BOOLEAN NOT NULL DEFAULT 0;",
};

namespace {

// A recording's name: the prefix, the Unix seconds, from the second one in a
// second "-{n}", and the suffix.
constexpr std::string_view kRecordingPrefix = "murmex-";
constexpr std::string_view kRecordingSuffix = ".wav";

constexpr const char* kColumns =
    "id, file_name, timestamp, saved, title, transcription_text, post_processed_text, post_process_prompt, "
    "post_process_requested";

// A path as the log shows it: quoted, with backslashes and quotes escaped.
std::string quoted(const std::filesystem::path& path) {
  std::string out = "\"";
  for (char c : unicode::decode_utf8_lossy(utf8_path(path))) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::int64_t unix_now(const AppHandle& app) {
  return std::chrono::duration_cast<std::chrono::seconds>(app.clock().wall_now().time_since_epoch()).count();
}

Result<std::vector<HistoryEntry>> read_entries(sqlite::Statement& stmt) {
  std::vector<HistoryEntry> entries;
  while (true) {
    auto row = stmt.step();
    if (!row) return std::move(row).take_error();
    if (!*row) return entries;
    auto entry = history_row_to_entry(stmt);
    if (!entry) return std::move(entry).take_error();
    entries.push_back(std::move(entry).value());
  }
}

Result<std::vector<std::pair<std::int64_t, std::string>>> read_id_and_name(sqlite::Statement& stmt) {
  std::vector<std::pair<std::int64_t, std::string>> rows;
  while (true) {
    auto row = stmt.step();
    if (!row) return std::move(row).take_error();
    if (!*row) return rows;
    rows.emplace_back(stmt.column_int64(0), stmt.column_text(1));
  }
}

std::string_view type_name(sqlite::Statement::Type type) {
  switch (type) {
    case sqlite::Statement::Type::Integer: return "Integer";
    case sqlite::Statement::Type::Float: return "Real";
    case sqlite::Statement::Type::Text: return "Text";
    case sqlite::Statement::Type::Blob: return "Blob";
    case sqlite::Statement::Type::Null: return "Null";
  }
  return "Null";
}

}  // namespace

std::string entry_not_found(std::int64_t id) { return fmt::format("History entry {} not found", id); }

// ---- schema ------------------------------------------------------------------

Status convert_legacy_tracking(sqlite::Connection& db) {
  // A failed question counts as no table: the conversion is only a courtesy
  // to files of earlier releases.
  auto exists = db.query_int64("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1",
                               kLegacyMigrationTable);
  if (!exists || *exists == 0) return {};
  auto version = db.user_version();
  if (!version) return std::move(version).take_error();
  if (*version > 0) return {};
  auto legacy = db.query_int64(fmt::format("SELECT COALESCE(MAX(version), 0) FROM {} WHERE success = 1",
                                           kLegacyMigrationTable));
  if (!legacy || *legacy <= 0 || *legacy > INT32_MAX) return {};
  LOG_INFO(kHistoryLogTarget, "Converting migration tracking of the earlier SQL layer (version {}) to user_version",
           *legacy);
  if (auto set = db.set_user_version(*legacy); !set) return set;
  LOG_INFO(kHistoryLogTarget, "Migration tracking converted: user_version set to {}", *legacy);
  return {};
}

// ---- names and titles ----------------------------------------------------------

std::string recording_title(std::int64_t unix_seconds, std::int32_t utc_offset_seconds) {
  static constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
  const civil::WallTime t = civil::wall_time(unix_seconds, utc_offset_seconds);
  const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
  return fmt::format("Recording {} {:>2}, {:04} - {:>2}:{:02}{}", kMonths[t.date.month - 1], t.date.day,
                     t.date.year, hour12, t.minute, t.hour < 12 ? "AM" : "PM");
}

std::optional<std::filesystem::path> recording_path(const std::filesystem::path& recordings_dir,
                                                    std::string_view file_name) {
  if (file_name.empty() || file_name == "." || file_name == "..") return std::nullopt;
  for (char c : file_name) {
    if (c == '/' || c == '\\' || c == ':' || c == '\0') return std::nullopt;
  }
  return recordings_dir / path_from_utf8(file_name);
}

std::string new_recording_file_name(const std::filesystem::path& recordings_dir, std::int64_t unix_seconds) {
  std::string name = fmt::format("{}{}{}", kRecordingPrefix, unix_seconds, kRecordingSuffix);
  // A folder that cannot be looked into (no access, a loop of links) gives the
  // name as it stands: its recording then fails to be written and is reported,
  // while the dictation goes on to deliver its text.
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(recordings_dir / name, ec) && !ec; ++n) {
    name = fmt::format("{}{}-{}{}", kRecordingPrefix, unix_seconds, n, kRecordingSuffix);
  }
  return name;
}

namespace {

// Plain decimal: digits only, no sign and no leading zero (but "0" itself).
bool plain_decimal(std::string_view digits) {
  if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return false;
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool is_recording_file_name(std::string_view file_name) {
  if (file_name.size() < kRecordingPrefix.size() + kRecordingSuffix.size() || !file_name.starts_with(kRecordingPrefix) ||
      !file_name.ends_with(kRecordingSuffix))
    return false;
  const std::string_view stem = file_name.substr(
      kRecordingPrefix.size(), file_name.size() - kRecordingPrefix.size() - kRecordingSuffix.size());
  const auto dash = stem.find('-');
  if (dash == std::string_view::npos) return plain_decimal(stem);
  const std::string_view seconds = stem.substr(0, dash), counter = stem.substr(dash + 1);
  // The counter starts at 2: the first recording of a second has none.
  return plain_decimal(seconds) && plain_decimal(counter) && (counter.size() > 1 || counter.front() >= '2');
}

Result<HistoryEntry> history_row_to_entry(const sqlite::Statement& row) {
  using Type = sqlite::Statement::Type;
  auto check = [&](int column, Type want, bool nullable) -> Status {
    const Type got = row.column_type(column);
    if (got == want || (nullable && got == Type::Null)) return {};
    return make_error("Invalid column type {} at index: {}, name: {}", type_name(got), column, row.column_name(column));
  };
  static constexpr struct {
    Type type;
    bool nullable;
  } kShape[] = {{Type::Integer, false}, {Type::Text, false}, {Type::Integer, false},
                {Type::Integer, false}, {Type::Text, false}, {Type::Text, false},
                {Type::Text, true},     {Type::Text, true},  {Type::Integer, false}};
  if (row.column_count() != 9) return make_error("Invalid column count {}", row.column_count());
  for (int i = 0; i < 9; ++i) {
    if (auto ok = check(i, kShape[i].type, kShape[i].nullable); !ok) return std::move(ok).take_error();
  }
  HistoryEntry entry;
  entry.id = row.column_int64(0);
  entry.file_name = row.column_text(1);
  entry.timestamp = row.column_int64(2);
  entry.saved = row.column_int64(3) != 0;
  entry.title = row.column_text(4);
  entry.transcription_text = row.column_text(5);
  if (!row.column_is_null(6)) entry.post_processed_text = row.column_text(6);
  if (!row.column_is_null(7)) entry.post_process_prompt = row.column_text(7);
  entry.post_process_requested = row.column_int64(8) != 0;
  return entry;
}

// ---- the manager ---------------------------------------------------------------

Result<std::shared_ptr<HistoryManager>> HistoryManager::create(const AppHandle& app) {
  auto dir = settings::app_data_dir(app);
  if (!dir) return std::move(dir).take_error();
  auto recordings = *dir / kRecordingsDirName;
  std::error_code ec;
  (void)std::filesystem::symlink_status(recordings, ec);
  const bool missing = static_cast<bool>(ec);
  // A folder that exists already is taken over too: an earlier release left
  // it, and the data folder above it, open to other users.
  if (missing || std::filesystem::is_directory(recordings, ec)) {
    if (auto created = platform::create_private_folders(recordings, *dir); !created)
      return make_error("Failed to create recordings directory {}: {}", quoted(recordings), created.error());
    if (missing) LOG_DEBUG(kHistoryLogTarget, "Created recordings directory: {}", quoted(recordings));
  }
  auto db_path = *dir / kHistoryDbFileName;
  LOG_INFO(kHistoryLogTarget, "Initializing database at {}", quoted(db_path));
  std::shared_ptr<HistoryManager> manager(new HistoryManager(app, std::move(recordings), std::move(db_path)));
  auto db = manager->open();
  if (!db) return std::move(db).take_error();
  if (auto converted = convert_legacy_tracking(*db); !converted) return std::move(converted).take_error();
  auto before = db->user_version();
  if (!before) return std::move(before).take_error();
  LOG_DEBUG(kHistoryLogTarget, "Database version before migration: {}", *before);
  if (auto migrated = sqlite::migrate(*db, HISTORY_MIGRATIONS); !migrated) return std::move(migrated).take_error();
  auto after = db->user_version();
  if (!after) return std::move(after).take_error();
  if (*after > *before) LOG_INFO(kHistoryLogTarget, "Database migrated from version {} to {}", *before, *after);
  else LOG_DEBUG(kHistoryLogTarget, "Database already at latest version {}", *after);
  // Here and not after each save: a dictation's recording is written, and
  // checked, before its row is committed, so a sweep beside a save could take
  // the recording of a dictation about to be stored. No dictation has begun
  // while the history starts.
  manager->remove_unlisted_recordings(*db);
  return manager;
}

void HistoryManager::remove_unlisted_recordings(sqlite::Connection& db) const {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Only the folder itself: a link in its place may lead to files that are not ours.
  if (!fs::is_directory(fs::symlink_status(recordings_dir_, ec))) return;
  std::set<std::string, std::less<>> named;
  {
    auto stmt = db.prepare("SELECT file_name FROM transcription_history");
    if (!stmt) {
      LOG_ERROR(kHistoryLogTarget, "Could not list the recordings history names: {}", stmt.error());
      return;
    }
    while (true) {
      auto row = stmt->step();
      if (!row) {
        LOG_ERROR(kHistoryLogTarget, "Could not list the recordings history names: {}", row.error());
        return;
      }
      if (!*row) break;
      named.insert(stmt->column_text(0));
    }
  }
  std::size_t removed = 0;
  fs::directory_iterator it(recordings_dir_, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = utf8_path(it->path().filename());
    if (!is_recording_file_name(name) || named.contains(name)) continue;
    // The program writes its recordings as plain files: a link or a folder
    // of that name is someone else's.
    std::error_code type_ec;
    if (it->symlink_status(type_ec).type() != fs::file_type::regular) continue;
    std::error_code remove_ec;
    if (fs::remove(it->path(), remove_ec)) {
      LOG_DEBUG(kHistoryLogTarget, "Deleted WAV file without a history entry: {}", name);
      ++removed;
    } else if (remove_ec) {
      LOG_ERROR(kHistoryLogTarget, "Failed to delete WAV file {}: {}", name, remove_ec.message());
    }
  }
  if (ec) LOG_WARN(kHistoryLogTarget, "Could not look through {}: {}", quoted(recordings_dir_), ec.message());
  if (removed > 0) LOG_INFO(kHistoryLogTarget, "Removed {} recording(s) that no history entry names", removed);
}

Result<sqlite::Connection> HistoryManager::open() const {
  if (auto prepared = platform::prepare_private_database(db_path_); !prepared)
    return std::move(prepared).take_error();
  return sqlite::Connection::open(db_path_, sqlite::OpenOptions{.create = true, .read_only = false, .busy_timeout_ms = 5000});
}

void HistoryManager::announce(const HistoryUpdatePayload& payload) const {
  if (auto sent = emit_history_update(app_, payload); !sent)
    LOG_ERROR(kHistoryLogTarget, "Failed to emit history-updated event: {}", sent.error());
}

Result<HistoryEntry> HistoryManager::save_transcription(std::string file_name, std::string transcription_text,
                                                        bool post_process_requested,
                                                        std::optional<std::string> post_processed_text,
                                                        std::optional<std::string> post_process_prompt) {
  HistoryEntry entry;
  entry.timestamp = unix_now(app_);
  entry.title = recording_title(entry.timestamp, app_.platform().local_time->utc_offset_at(entry.timestamp));
  entry.file_name = std::move(file_name);
  entry.transcription_text = std::move(transcription_text);
  entry.post_processed_text = std::move(post_processed_text);
  entry.post_process_prompt = std::move(post_process_prompt);
  entry.post_process_requested = post_process_requested;
  RetentionCut cut;
  {
    // The new row and the retention clean-up it causes are one commit: one
    // wait for the disk instead of one per statement.
    auto db = open();
    if (!db) return std::move(db).take_error();
    auto tx = sqlite::Transaction::begin(*db, sqlite::TransactionKind::Immediate);
    if (!tx) return std::move(tx).take_error();
    auto stmt = db->prepare(
        "INSERT INTO transcription_history (file_name, timestamp, saved, title, transcription_text, "
        "post_processed_text, post_process_prompt, post_process_requested) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    if (!stmt) return std::move(stmt).take_error();
    Status bound = stmt->bind_all(entry.file_name, entry.timestamp, false, entry.title, entry.transcription_text);
    if (bound) bound = entry.post_processed_text ? stmt->bind(6, *entry.post_processed_text) : stmt->bind_null(6);
    if (bound) bound = entry.post_process_prompt ? stmt->bind(7, *entry.post_process_prompt) : stmt->bind_null(7);
    if (bound) bound = stmt->bind(8, entry.post_process_requested);
    if (bound) bound = stmt->run();
    if (!bound) return std::move(bound).take_error();
    entry.id = db->last_insert_rowid();
    // A clean-up that fails must not cost the dictation its row: its deletes
    // are undone and the next save tries again.
    if (auto marked = db->exec("SAVEPOINT retention"); !marked) return std::move(marked).take_error();
    auto planned = plan_cleanup(*db);
    Status cleaned = planned ? delete_rows(*db, planned->rows) : Status(std::move(planned).take_error());
    if (cleaned) {
      if (auto released = db->exec("RELEASE retention"); !released) return std::move(released).take_error();
      cut = std::move(planned).value();
    } else {
      LOG_ERROR(kHistoryLogTarget, "Failed to clean up old history entries: {}", cleaned.error());
      if (auto undone = db->exec("ROLLBACK TO retention"); !undone) return std::move(undone).take_error();
      if (auto released = db->exec("RELEASE retention"); !released) return std::move(released).take_error();
    }
    if (auto committed = tx->commit(); !committed) return std::move(committed).take_error();
  }
  LOG_DEBUG(kHistoryLogTarget, "Saved history entry with id {}", entry.id);
  finish_cleanup(cut);
  // A limit of 0 removes the new row at once; the pages must not be told of a
  // row that no longer exists.
  const bool removed_at_once = std::any_of(cut.rows.begin(), cut.rows.end(),
                                           [&](const auto& row) { return row.first == entry.id; });
  if (!removed_at_once) announce({HistoryAdded{clone_history_entry(entry)}});
  return entry;
}

Status HistoryManager::cleanup_old_entries() {
  auto db = open();
  if (!db) return std::move(db).take_error();
  auto tx = sqlite::Transaction::begin(*db, sqlite::TransactionKind::Immediate);
  if (!tx) return std::move(tx).take_error();
  auto cut = plan_cleanup(*db);
  if (!cut) return std::move(cut).take_error();
  if (auto deleted = delete_rows(*db, cut->rows); !deleted) return deleted;
  if (auto committed = tx->commit(); !committed) return committed;
  finish_cleanup(*cut);
  return {};
}

Result<HistoryManager::RetentionCut> HistoryManager::plan_cleanup(sqlite::Connection& db) const {
  const settings::AppSettings s = settings::get_settings(app_);
  using settings::RecordingRetentionPeriod;
  RetentionCut cut;
  if (s.recording_retention_period == RecordingRetentionPeriod::Never) return cut;
  if (s.recording_retention_period == RecordingRetentionPeriod::PreserveLimit) {
    auto stmt = db.prepare("SELECT id, file_name FROM transcription_history WHERE saved = 0 ORDER BY timestamp DESC");
    if (!stmt) return std::move(stmt).take_error();
    auto rows = read_id_and_name(*stmt);
    if (!rows) return std::move(rows).take_error();
    if (rows->size() > s.history_limit)
      cut.rows.assign(rows->begin() + static_cast<std::ptrdiff_t>(s.history_limit), rows->end());
    cut.what = "Cleaned up {} old history entries by count";
    return cut;
  }
  std::int64_t age = 259200;
  if (s.recording_retention_period == RecordingRetentionPeriod::Weeks2) age = 1209600;
  if (s.recording_retention_period == RecordingRetentionPeriod::Months3) age = 7776000;
  auto stmt = db.prepare("SELECT id, file_name FROM transcription_history WHERE saved = 0 AND timestamp < ?1");
  if (!stmt) return std::move(stmt).take_error();
  if (auto bound = stmt->bind(1, unix_now(app_) - age); !bound) return std::move(bound).take_error();
  auto rows = read_id_and_name(*stmt);
  if (!rows) return std::move(rows).take_error();
  cut.rows = std::move(rows).value();
  cut.what = "Cleaned up {} old history entries based on retention period";
  return cut;
}

void HistoryManager::finish_cleanup(const RetentionCut& cut) const {
  const std::size_t count = remove_recordings(cut.rows);
  if (count > 0 && cut.what != nullptr) LOG_DEBUG(kHistoryLogTarget, fmt::runtime(cut.what), count);
}

Status HistoryManager::delete_rows(sqlite::Connection& db,
                                   const std::vector<std::pair<std::int64_t, std::string>>& rows) const {
  for (const auto& row : rows) {
    if (auto deleted = db.execute("DELETE FROM transcription_history WHERE id = ?1", row.first); !deleted)
      return deleted;
  }
  return {};
}

std::size_t HistoryManager::remove_recordings(const std::vector<std::pair<std::int64_t, std::string>>& rows) const {
  std::size_t removed = 0;
  for (const auto& row : rows) {
    const std::string& file_name = row.second;
    auto path = recording_path(recordings_dir_, file_name);
    if (!path) {
      LOG_ERROR(kHistoryLogTarget, "Refused to delete recording {}: not a file name in the recordings folder",
                file_name);
      continue;
    }
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(*path, ec))) continue;
    if (std::filesystem::remove(*path, ec)) {
      LOG_DEBUG(kHistoryLogTarget, "Deleted old WAV file: {}", file_name);
      ++removed;
    } else if (ec) {
      LOG_ERROR(kHistoryLogTarget, "Failed to delete WAV file {}: {}", file_name, ec.message());
    }
  }
  return removed;
}

Result<std::optional<HistoryEntry>> HistoryManager::get_latest_completed_entry() const {
  auto db = open();
  if (!db) return std::move(db).take_error();
  auto stmt = db->prepare(fmt::format(
      "SELECT {} FROM transcription_history WHERE transcription_text != '' ORDER BY timestamp DESC LIMIT 1",
      kColumns));
  if (!stmt) return std::move(stmt).take_error();
  auto entries = read_entries(*stmt);
  if (!entries) return std::move(entries).take_error();
  if (entries->empty()) return std::optional<HistoryEntry>{};
  return std::optional<HistoryEntry>(std::move(entries->front()));
}

Result<std::optional<HistoryEntry>> HistoryManager::get_entry_by_id(std::int64_t id) const {
  auto db = open();
  if (!db) return std::move(db).take_error();
  auto stmt = db->prepare(fmt::format("SELECT {} FROM transcription_history WHERE id = ?1", kColumns));
  if (!stmt) return std::move(stmt).take_error();
  if (auto bound = stmt->bind(1, id); !bound) return std::move(bound).take_error();
  auto entries = read_entries(*stmt);
  if (!entries) return std::move(entries).take_error();
  if (entries->empty()) return std::optional<HistoryEntry>{};
  return std::optional<HistoryEntry>(std::move(entries->front()));
}

Result<PaginatedHistory> HistoryManager::get_history_entries(std::optional<std::int64_t> cursor,
                                                             std::optional<std::uint64_t> limit) const {
  auto db = open();
  if (!db) return std::move(db).take_error();
  const std::int64_t n = limit ? static_cast<std::int64_t>(std::min<std::uint64_t>(*limit, kMaxPageSize)) : 0;
  Result<sqlite::Statement> stmt = Error{""};
  if (limit && cursor) {
    stmt = db->prepare(fmt::format("SELECT {} FROM transcription_history WHERE id < ?1 ORDER BY id DESC LIMIT ?2",
                                   kColumns));
    if (stmt) {
      if (auto bound = stmt->bind_all(*cursor, n + 1); !bound) return std::move(bound).take_error();
    }
  } else if (limit) {
    stmt = db->prepare(fmt::format("SELECT {} FROM transcription_history ORDER BY id DESC LIMIT ?1", kColumns));
    if (stmt) {
      if (auto bound = stmt->bind(1, n + 1); !bound) return std::move(bound).take_error();
    }
  } else {
    stmt = db->prepare(fmt::format("SELECT {} FROM transcription_history ORDER BY id DESC", kColumns));
  }
  if (!stmt) return std::move(stmt).take_error();
  auto entries = read_entries(*stmt);
  if (!entries) return std::move(entries).take_error();
  PaginatedHistory page;
  page.entries = std::move(entries).value();
  if (limit && static_cast<std::int64_t>(page.entries.size()) > n) {
    page.entries.pop_back();
    page.has_more = true;
  }
  return page;
}

Status HistoryManager::toggle_history_entry_saved(std::int64_t id) {
  bool saved = false;
  {
    auto db = open();
    if (!db) return std::move(db).take_error();
    auto stmt = db->prepare("SELECT saved FROM transcription_history WHERE id = ?1");
    if (!stmt) return std::move(stmt).take_error();
    if (auto bound = stmt->bind(1, id); !bound) return bound;
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    if (!*row) return Error{entry_not_found(id)};
    saved = stmt->column_int64(0) == 0;
    stmt = Error{""};  // ends the read before the write
    if (auto written = db->execute("UPDATE transcription_history SET saved = ?1 WHERE id = ?2", saved, id); !written)
      return written;
  }
  LOG_DEBUG(kHistoryLogTarget, "Toggled saved status for entry {}: {}", id, saved);
  announce({HistoryToggled{id}});
  return {};
}

Result<std::string> HistoryManager::get_audio_file_path(std::string_view file_name) const {
  auto path = recording_path(recordings_dir_, file_name);
  if (!path) return Error{"Invalid file path"};
  const std::string text = path->string();
  if (!unicode::is_valid_utf8(text)) return Error{"Invalid file path"};
  return text;
}

Status HistoryManager::delete_history_entry(std::int64_t id) {
  auto found = get_entry_by_id(id);
  if (!found) return std::move(found).take_error();
  // An unknown id is reported, not answered as a success the page would trust.
  if (!*found) return Error{entry_not_found(id)};
  {
    auto db = open();
    if (!db) return std::move(db).take_error();
    // The row goes first: a failed DELETE must not leave a row whose recording is gone.
    if (auto deleted = db->execute("DELETE FROM transcription_history WHERE id = ?1", id); !deleted) return deleted;
  }
  const std::string& file_name = (*found)->file_name;
  if (auto path = recording_path(recordings_dir_, file_name)) {
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(*path, ec)) && !std::filesystem::remove(*path, ec) &&
        ec)
      LOG_ERROR(kHistoryLogTarget, "Failed to delete audio file {}: {}", file_name, ec.message());
  } else {
    LOG_ERROR(kHistoryLogTarget, "Refused to delete recording {}: not a file name in the recordings folder",
              file_name);
  }
  LOG_DEBUG(kHistoryLogTarget, "Deleted history entry with id: {}", id);
  announce({HistoryDeleted{id}});
  return {};
}

Status HistoryManager::update_history_limit(std::uint64_t limit) {
  // A limit the file refused removes nothing: the clean-up reads the stored one.
  auto stored = settings::save_settings(app_, [&](settings::AppSettings& s) { s.history_limit = limit; });
  if (!stored) return stored;
  return cleanup_old_entries();
}

Status HistoryManager::update_recording_retention_period(std::string_view period) {
  std::optional<settings::RecordingRetentionPeriod> value;
  for (auto candidate :
       {settings::RecordingRetentionPeriod::Never, settings::RecordingRetentionPeriod::PreserveLimit,
        settings::RecordingRetentionPeriod::Days3, settings::RecordingRetentionPeriod::Weeks2,
        settings::RecordingRetentionPeriod::Months3}) {
    if (settings::to_name(candidate) == period) value = candidate;
  }
  if (!value) return make_error("Invalid retention period: {}", period);
  auto stored = settings::save_settings(app_, [&](settings::AppSettings& s) { s.recording_retention_period = *value; });
  if (!stored) return stored;
  return cleanup_old_entries();
}

Result<HistoryEntry> HistoryManager::update_transcription(std::int64_t id, const std::string& transcription_text,
                                                          const std::optional<std::string>& post_processed_text,
                                                          const std::optional<std::string>& post_process_prompt) {
  HistoryEntry entry;
  {
    auto db = open();
    if (!db) return std::move(db).take_error();
    auto stmt = db->prepare(
        "UPDATE transcription_history SET transcription_text = ?1, post_processed_text = ?2, "
        "post_process_prompt = ?3 WHERE id = ?4");
    if (!stmt) return std::move(stmt).take_error();
    Status bound = stmt->bind(1, transcription_text);
    if (bound) bound = post_processed_text ? stmt->bind(2, *post_processed_text) : stmt->bind_null(2);
    if (bound) bound = post_process_prompt ? stmt->bind(3, *post_process_prompt) : stmt->bind_null(3);
    if (bound) bound = stmt->bind(4, id);
    if (bound) bound = stmt->run();
    if (!bound) return std::move(bound).take_error();
    if (db->changes() == 0) return Error{entry_not_found(id)};
    auto read = db->prepare(fmt::format("SELECT {} FROM transcription_history WHERE id = ?1", kColumns));
    if (!read) return std::move(read).take_error();
    if (auto b = read->bind(1, id); !b) return std::move(b).take_error();
    auto entries = read_entries(*read);
    if (!entries) return std::move(entries).take_error();
    if (entries->empty()) return Error{"query returned no row"};
    entry = std::move(entries->front());
  }
  LOG_DEBUG(kHistoryLogTarget, "Updated transcription for history entry {}", id);
  announce({HistoryUpdated{clone_history_entry(entry)}});
  return entry;
}

}  // namespace murmex::history
