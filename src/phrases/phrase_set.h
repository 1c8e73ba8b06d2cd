// The compiled phrase set: the read-only matcher that dictation, paste, live
// field streaming and the typed-expansion monitor expand against. Built once
// per change of the library or of the spoken field commands, then shared.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "settings/field_commands.h"

namespace murmex::phrases {

struct SpokenAlias {
  std::vector<std::string> words;  // normalised, at least one
  std::string expansion;           // as stored
  std::optional<std::int64_t> phrase_id;
};

struct SpokenFieldCommand {
  std::vector<std::string> words;  // one to four normalised words
  settings::FieldDirection direction;
};

struct TypedTrigger {
  std::string expansion;
  std::optional<std::int64_t> phrase_id;
};

// The pieces of a phrase that compilation looks at.
struct PhraseSource {
  std::string key;
  std::vector<std::string> aliases;
  std::string expansion;
};

struct PhraseSet {
  std::vector<SpokenAlias> aliases;                         // longest first, then library order
  std::vector<SpokenFieldCommand> field_commands;           // longest first, Next before Previous
  std::unordered_map<std::string, TypedTrigger> typed_triggers;  // by normalised key
  std::unordered_map<std::string, std::string> labels;      // trimmed expansion -> label
};

inline constexpr std::size_t MAX_COMMAND_WORDS = 4;

// Record i gets phrase id ids[i] when there is one, else none.
PhraseSet compile_phrase_set(const std::vector<PhraseSource>& records, const std::vector<std::int64_t>& ids);

// Commands of one to four words, each word list once (the first direction it
// appears under wins), longest first with a stable order.
std::vector<SpokenFieldCommand> compile_field_commands(const std::vector<std::string>& next,
                                                       const std::vector<std::string>& previous);

// The words joined by single blanks.
std::string join_words(const std::vector<std::string>& words);

}  // namespace murmex::phrases
