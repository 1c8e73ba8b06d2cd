// The phrase editor's operations: list, add, update, delete and star phrases.
// Adds and updates check their triggers and write inside one immediate
// transaction, so two editors racing cannot both take the same trigger, and
// an error is never reported for a change that was already committed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "phrases/phrase_manager.h"
#include "phrases/phrase_store.h"

namespace murmex::json {
struct RecordSpec;
struct EnumSpec;
}  // namespace murmex::json

namespace murmex::phrases {

inline constexpr const char* kPhraseInvalid = "phrase:invalid";
inline constexpr std::size_t kMaxTitleChars = 120;

struct PhraseInput {
  std::string key;
  std::vector<std::string> aliases;
  std::string expansion;
  std::optional<std::string> title;
};

Result<std::vector<PhraseRecord>> get_phrases(PhraseManager& manager);
Result<PhraseRecord> add_phrase(PhraseManager& manager, const PhraseInput& input);
Result<PhraseRecord> update_phrase(PhraseManager& manager, std::int64_t id, const PhraseInput& input);
Status delete_phrase(PhraseManager& manager, std::int64_t id);
Status set_phrase_favorite(PhraseManager& manager, std::int64_t id, bool favorite);

// Fails with "phrase:invalid" when any issue is an error.
Status validate_phrase_triggers(PhraseManager& manager, sqlite::Connection& db, std::optional<std::int64_t> exclude_id,
                                const std::string& key, const std::vector<std::string>& aliases);

// Line breaks become blanks, white space is trimmed, at most 120 characters.
std::string clean_title(std::string_view title);

// The text of a reply after the change was committed but the phrase set could
// not follow: it says that the change was saved.
std::string saved_but_not_active(const std::string& cause);

// The reply forms, through the records' field tables.
const json::RecordSpec& json_fields(const PhraseRecord*);

}  // namespace murmex::phrases
