#include "phrases/phrase_editing.h"

#include <algorithm>

#include <fmt/core.h>

#include "common/json_record.h"
#include "common/sqlite.h"
#include "common/unicode.h"
#include "phrases/phrase_check.h"

namespace murmex::phrases {
namespace {

Status ensure_phrase_exists(sqlite::Connection& db, std::int64_t id) {
  auto count = db.query_int64("SELECT COUNT(*) FROM phrases WHERE id = ?1", id);
  if (!count) return std::move(count).take_error();
  if (*count == 0) return Error{phrase_not_found(id)};
  return {};
}

Status set_phrase_title(sqlite::Connection& db, std::int64_t id, std::string_view title) {
  if (auto exists = ensure_phrase_exists(db, id); !exists) return exists;
  return db.execute(
      "INSERT INTO phrase_meta (phrase_id, title) VALUES (?1, ?2)\n"
      "ON CONFLICT(phrase_id) DO UPDATE SET title = excluded.title",
      id, clean_title(title));
}

// After a committed change: a failed rebuild is reported as such, with the
// change named as saved.
Result<PhraseRecord> rebuild_then(PhraseManager& manager, PhraseRecord record) {
  if (auto rebuilt = manager.rebuild_phrase_set(); !rebuilt) return Error{saved_but_not_active(rebuilt.error())};
  return record;
}

}  // namespace

std::string saved_but_not_active(const std::string& cause) {
  return fmt::format("The change was saved, but dictation keeps the previous phrases until the next change: {}",
                     cause);
}

std::string clean_title(std::string_view title) {
  std::string joined;
  joined.reserve(title.size());
  for (char c : title) joined += (c == '\r' || c == '\n') ? ' ' : c;
  const std::string_view trimmed = unicode::trim(joined);
  std::size_t pos = 0, count = 0;
  while (pos < trimmed.size() && count < kMaxTitleChars) {
    unicode::next_code_point(trimmed, pos);
    ++count;
  }
  return std::string(unicode::trim_end(trimmed.substr(0, pos)));
}

Status validate_phrase_triggers(PhraseManager& manager, sqlite::Connection& db, std::optional<std::int64_t> exclude_id,
                                const std::string& key, const std::vector<std::string>& aliases) {
  const FieldCommandLists commands = manager.copy_field_commands();
  auto issues = check_phrase_triggers(db, exclude_id, key, aliases, commands);
  if (!issues) return std::move(issues).take_error();
  if (std::any_of(issues->begin(), issues->end(),
                  [](const PhraseIssue& issue) { return issue.severity == PhraseIssueSeverity::Error; }))
    return Error{kPhraseInvalid};
  return {};
}

Result<std::vector<PhraseRecord>> get_phrases(PhraseManager& manager) {
  auto db = open_phrase_db(manager.db_path());
  if (!db) return std::move(db).take_error();
  return load_phrase_records(*db);
}

Result<PhraseRecord> add_phrase(PhraseManager& manager, const PhraseInput& input) {
  auto db = open_phrase_db(manager.db_path());
  if (!db) return std::move(db).take_error();
  // The check runs under the write lock, so no other add or update can take
  // the same trigger between the check and the insert.
  auto tx = sqlite::Transaction::begin(*db, sqlite::TransactionKind::Immediate);
  if (!tx) return std::move(tx).take_error();
  if (auto valid = validate_phrase_triggers(manager, *db, std::nullopt, input.key, input.aliases); !valid)
    return std::move(valid).take_error();
  auto sort_order = next_sort_order(*db);
  if (!sort_order) return std::move(sort_order).take_error();
  auto id = insert_phrase_row(*db, input.key, input.aliases, input.expansion, *sort_order);
  if (!id) return std::move(id).take_error();
  if (input.title) {
    if (auto titled = set_phrase_title(*db, *id, *input.title); !titled) return std::move(titled).take_error();
  }
  auto record = load_phrase_record(*db, *id);
  if (!record) return std::move(record).take_error();
  if (auto committed = tx->commit(); !committed) return std::move(committed).take_error();
  return rebuild_then(manager, std::move(*record));
}

Result<PhraseRecord> update_phrase(PhraseManager& manager, std::int64_t id, const PhraseInput& input) {
  auto db = open_phrase_db(manager.db_path());
  if (!db) return std::move(db).take_error();
  auto tx = sqlite::Transaction::begin(*db, sqlite::TransactionKind::Immediate);
  if (!tx) return std::move(tx).take_error();
  if (auto valid = validate_phrase_triggers(manager, *db, id, input.key, input.aliases); !valid)
    return std::move(valid).take_error();
  if (auto updated = db->execute("UPDATE phrases SET key = ?1, aliases = ?2, expansion = ?3 WHERE id = ?4",
                                 input.key, encode_aliases(input.aliases), input.expansion, id);
      !updated)
    return std::move(updated).take_error();
  if (db->changes() == 0) return Error{phrase_not_found(id)};
  if (input.title) {
    if (auto titled = set_phrase_title(*db, id, *input.title); !titled) return std::move(titled).take_error();
  }
  auto record = load_phrase_record(*db, id);
  if (!record) return std::move(record).take_error();
  if (auto committed = tx->commit(); !committed) return std::move(committed).take_error();
  return rebuild_then(manager, std::move(*record));
}

Status delete_phrase(PhraseManager& manager, std::int64_t id) {
  auto db = open_phrase_db(manager.db_path());
  if (!db) return std::move(db).take_error();
  {
    // All three rows go together, or none does.
    auto tx = sqlite::Transaction::begin(*db, sqlite::TransactionKind::Immediate);
    if (!tx) return std::move(tx).take_error();
    for (const char* sql : {"DELETE FROM phrases WHERE id = ?1", "DELETE FROM phrase_provenance WHERE phrase_id = ?1",
                            "DELETE FROM phrase_meta WHERE phrase_id = ?1"}) {
      if (auto deleted = db->execute(sql, id); !deleted) return deleted;
    }
    if (auto committed = tx->commit(); !committed) return committed;
  }
  if (auto rebuilt = manager.rebuild_phrase_set(); !rebuilt) return Error{saved_but_not_active(rebuilt.error())};
  return {};
}

Status set_phrase_favorite(PhraseManager& manager, std::int64_t id, bool favorite) {
  auto db = open_phrase_db(manager.db_path());
  if (!db) return std::move(db).take_error();
  // Under the write lock, so a delete cannot slip between the check and the
  // upsert and leave a star on a phrase that is gone.
  auto tx = sqlite::Transaction::begin(*db, sqlite::TransactionKind::Immediate);
  if (!tx) return std::move(tx).take_error();
  if (auto exists = ensure_phrase_exists(*db, id); !exists) return exists;
  if (auto starred = db->execute(
          "INSERT INTO phrase_meta (phrase_id, favorite) VALUES (?1, ?2)\n"
          "ON CONFLICT(phrase_id) DO UPDATE SET favorite = excluded.favorite",
          id, favorite);
      !starred)
    return starred;
  return tx->commit();
}


namespace {

constexpr json::FieldSpec kPhraseRecordFields[] = {
    json::field<&PhraseRecord::id>("id"),
    json::field<&PhraseRecord::key>("key"),
    json::field<&PhraseRecord::aliases>("aliases"),
    json::field<&PhraseRecord::expansion>("expansion"),
    json::field<&PhraseRecord::title>("title"),
    json::field<&PhraseRecord::favorite>("favorite"),
};
constexpr json::RecordSpec kPhraseRecord{.name = "PhraseRecord", .fields = kPhraseRecordFields,
                                         .doc = "One phrase of the library as the pages see it."};

}  // namespace

const json::RecordSpec& json_fields(const PhraseRecord*) { return kPhraseRecord; }

}  // namespace murmex::phrases
