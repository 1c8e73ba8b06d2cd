// The compiled phrase set that expansion reads: spoken aliases, spoken field
// commands, dot triggers and the labels of expansion texts. Built and shared
// read-only by the phrase library; tests build small ones by hand.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "settings/field_commands.h"

namespace murmex::text {

struct SpokenAlias {
  std::vector<std::string> words;  // normalised, at least one
  std::string expansion;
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

struct PhraseSet {
  std::vector<SpokenAlias> aliases;                              // longest first, then library order
  std::vector<SpokenFieldCommand> field_commands;                // longest first
  std::unordered_map<std::string, TypedTrigger> typed_triggers;  // by normalised key
  std::unordered_map<std::string, std::string> labels;           // trimmed expansion -> label
};

// One spoken punctuation command: its words, the mark and its class
// (0 plain, 1 closing, 2 opening, 3 line break).
struct SpokenPunctuation {
  std::vector<std::string_view> words;
  std::string_view mark;
  int kind;
};
// In the order dictation tries them.
const std::vector<SpokenPunctuation>& spoken_punctuation_commands();

}  // namespace murmex::text
