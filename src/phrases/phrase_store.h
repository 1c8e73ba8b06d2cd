// The phrase database "phrases.db": its schema, the record the pages edit and
// the row-level operations every phrase feature shares. Every operation works
// on a connection of its own, opened by the caller and closed when done.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/sqlite.h"
#include "phrases/phrase_set.h"

namespace murmex::phrases {

inline constexpr const char* kPhraseDbFileName = "phrases.db";
inline constexpr int kPhraseDbBusyTimeoutMs = 5000;

inline constexpr std::string_view PHRASES_DDL =
    "CREATE TABLE IF NOT EXISTS phrases (id INTEGER PRIMARY KEY AUTOINCREMENT, key TEXT NOT NULL, "
    "aliases TEXT NOT NULL DEFAULT '[]', expansion TEXT NOT NULL, sort_order INTEGER NOT NULL DEFAULT 0)";
inline constexpr std::string_view META_DDL =
    "CREATE TABLE IF NOT EXISTS phrase_meta (phrase_id INTEGER PRIMARY KEY, title TEXT NOT NULL DEFAULT '', "
    "favorite INTEGER NOT NULL DEFAULT 0)";
inline constexpr std::string_view PROVENANCE_DDL =
    "CREATE TABLE IF NOT EXISTS phrase_provenance (phrase_id INTEGER PRIMARY KEY, source TEXT NOT NULL, "
    "source_slug TEXT NOT NULL, source_version TEXT NOT NULL, source_phrase_id TEXT NOT NULL, "
    "source_revision INTEGER NOT NULL, imported_at INTEGER NOT NULL)";

struct PhraseRecord {
  std::int64_t id = 0;
  std::string key;
  std::vector<std::string> aliases;
  std::string expansion;
  std::string title;
  bool favorite = false;

  bool operator==(const PhraseRecord&) const = default;
};

// Read-write, created when missing, busy timeout 5000 ms.
Result<sqlite::Connection> open_phrase_db(const std::filesystem::path& db_path);

// Applies the migration list and the statements that run at every start.
Status prepare_phrase_db(sqlite::Connection& db);

// Every record in library order (sort_order, then id).
Result<std::vector<PhraseRecord>> load_phrase_records(sqlite::Connection& db);
// What compiling the phrase set reads: each phrase's key, aliases and
// expansion in library order, with its id at the same index.
struct PhraseSources {
  std::vector<PhraseSource> sources;
  std::vector<std::int64_t> ids;
};
Result<PhraseSources> load_phrase_sources(sqlite::Connection& db);
// "phrase {} not found" when there is none.
Result<PhraseRecord> load_phrase_record(sqlite::Connection& db, std::int64_t id);

Result<std::int64_t> insert_phrase_row(sqlite::Connection& db, std::string_view key,
                                       const std::vector<std::string>& aliases, std::string_view expansion,
                                       std::int64_t sort_order);
Result<std::int64_t> next_sort_order(sqlite::Connection& db);

// Every phrase's (id, key) in ascending id order.
struct PhraseKey {
  std::int64_t id;
  std::string key;
};
Result<std::vector<PhraseKey>> read_phrase_keys(sqlite::Connection& db);

// The compact JSON array the aliases column holds ("[]" for none).
std::string encode_aliases(const std::vector<std::string>& aliases);
// A cell that is not an array of strings reads as no aliases.
std::vector<std::string> decode_aliases(std::string_view text);

std::string phrase_not_found(std::int64_t id);

}  // namespace murmex::phrases
