#include "phrases/phrase_store.h"

#include <array>

#include <fmt/core.h>

#include "common/json_record.h"
#include "platform/files.h"

namespace murmex::phrases {
namespace {

// The migration list: user_version counts the steps applied.
constexpr std::array<std::string_view, 1> kMigrations = {PHRASES_DDL};

constexpr std::string_view kSelectRecords =
    "SELECT p.id, p.key, p.aliases, p.expansion, COALESCE(m.title, ''), COALESCE(m.favorite, 0)\n"
    "FROM phrases p LEFT JOIN phrase_meta m ON m.phrase_id = p.id {}\n"
    "ORDER BY p.sort_order, p.id";

PhraseRecord read_record(const sqlite::Statement& stmt) {
  PhraseRecord record;
  record.id = stmt.column_int64(0);
  record.key = stmt.column_text(1);
  record.aliases = decode_aliases(stmt.column_text(2));
  record.expansion = stmt.column_text(3);
  record.title = stmt.column_text(4);
  record.favorite = stmt.column_int64(5) != 0;
  return record;
}

}  // namespace

std::string phrase_not_found(std::int64_t id) { return fmt::format("phrase {} not found", id); }

Result<sqlite::Connection> open_phrase_db(const std::filesystem::path& db_path) {
  // The library holds clinical text: the database file is the user's alone
  // (SQLite gives its journals the same permissions).
  if (auto prepared = platform::prepare_private_database(db_path); !prepared)
    return std::move(prepared).take_error();
  return sqlite::Connection::open(db_path, {.create = true, .busy_timeout_ms = kPhraseDbBusyTimeoutMs});
}

Status prepare_phrase_db(sqlite::Connection& db) {
  if (auto migrated = sqlite::migrate(db, kMigrations); !migrated) return migrated;
  if (auto provenance = db.exec(PROVENANCE_DDL); !provenance) return provenance;
  return db.exec(META_DDL);
}

Result<std::vector<PhraseRecord>> load_phrase_records(sqlite::Connection& db) {
  auto stmt = db.prepare(fmt::format(kSelectRecords, ""));
  if (!stmt) return std::move(stmt).take_error();
  std::vector<PhraseRecord> records;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    if (!*row) break;
    records.push_back(read_record(*stmt));
  }
  return records;
}

Result<PhraseSources> load_phrase_sources(sqlite::Connection& db) {
  // Only the phrases table: titles and stars play no part in matching.
  auto stmt = db.prepare("SELECT id, key, aliases, expansion FROM phrases ORDER BY sort_order, id");
  if (!stmt) return std::move(stmt).take_error();
  PhraseSources out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    if (!*row) break;
    out.ids.push_back(stmt->column_int64(0));
    out.sources.push_back({stmt->column_text(1), decode_aliases(stmt->column_text_view(2)), stmt->column_text(3)});
  }
  return out;
}

Result<PhraseRecord> load_phrase_record(sqlite::Connection& db, std::int64_t id) {
  auto stmt = db.prepare(fmt::format(kSelectRecords, "WHERE p.id = ?1"));
  if (!stmt) return std::move(stmt).take_error();
  if (auto bound = stmt->bind(1, id); !bound) return std::move(bound).take_error();
  auto row = stmt->step();
  if (!row) return std::move(row).take_error();
  if (!*row) return Error{phrase_not_found(id)};
  return read_record(*stmt);
}

Result<std::int64_t> insert_phrase_row(sqlite::Connection& db, std::string_view key,
                                       const std::vector<std::string>& aliases, std::string_view expansion,
                                       std::int64_t sort_order) {
  if (auto inserted = db.execute("INSERT INTO phrases (key, aliases, expansion, sort_order) VALUES (?1, ?2, ?3, ?4)",
                                 key, encode_aliases(aliases), expansion, sort_order);
      !inserted)
    return std::move(inserted).take_error();
  return db.last_insert_rowid();
}

Result<std::int64_t> next_sort_order(sqlite::Connection& db) {
  return db.query_int64("SELECT COALESCE(MAX(sort_order), -1) + 1 FROM phrases");
}

Result<std::vector<PhraseKey>> read_phrase_keys(sqlite::Connection& db) {
  auto stmt = db.prepare("SELECT id, key FROM phrases ORDER BY id");
  if (!stmt) return std::move(stmt).take_error();
  std::vector<PhraseKey> keys;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    if (!*row) break;
    keys.push_back(PhraseKey{stmt->column_int64(0), stmt->column_text(1)});
  }
  return keys;
}

std::string encode_aliases(const std::vector<std::string>& aliases) { return json::to_text(aliases); }

std::vector<std::string> decode_aliases(std::string_view text) {
  auto aliases = json::read_text<std::vector<std::string>>(text);
  if (!aliases) return {};
  return std::move(*aliases);
}

}  // namespace murmex::phrases
