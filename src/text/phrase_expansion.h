// Phrase expansion of a cleaned transcript: phrases of the user's library
// (spoken aliases and dot triggers), spoken field commands, and, in spoken
// punctuation mode, punctuation words, the model's own punctuation dropped and
// sentence capitals. One left-to-right pass over the words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/field_commands.h"
#include "text/phrase_set.h"

namespace murmex::text {

// Where a field jump goes: a spoken command's direction (settings::FieldDirection,
// mapped by from()), or FirstOfInsert with the number of markers just inserted,
// which delivery adds and expansion never does.
struct FieldJumpDirection {
  enum class Kind { Next, Previous, FirstOfInsert };
  Kind kind = Kind::Next;
  std::size_t count = 0;

  static FieldJumpDirection from(settings::FieldDirection direction) {
    return {direction == settings::FieldDirection::Next ? Kind::Next : Kind::Previous, 0};
  }
  bool operator==(const FieldJumpDirection&) const = default;
};

struct ExpansionPiece {
  std::optional<std::int64_t> phrase_id;  // an inserted phrase only
  std::optional<FieldJumpDirection> jump;  // none: a text piece
  std::string text;                        // empty for a jump
  bool inserted = false;                   // text is a phrase expansion
  bool operator==(const ExpansionPiece&) const = default;
};

using PhraseExpansion = std::vector<ExpansionPiece>;

// What carries over from one word to the next, and from one streamed chunk
// to the next.
struct ExpansionContext {
  std::optional<std::string> prev_token;
  std::optional<char32_t> last_char;
  bool lower_next = false;
  bool no_space = false;
  bool no_cap_at_start = false;
  bool final = false;  // nothing follows this text: a trailing "colon" is a mark
};

PhraseExpansion expand_phrases(std::string_view text, const PhraseSet& phrases, bool layout_commands,
                               bool spoken_punctuation, ExpansionContext& context);

// expand_phrases with the pieces' texts joined (jumps add nothing).
std::string expand_phrases_to_text(std::string_view text, const PhraseSet& phrases, bool layout_commands,
                                   bool spoken_punctuation, ExpansionContext& context);

// (stem, ended): the word without its trailing sentence punctuation, and
// whether what was cut ended a sentence. Known abbreviations keep one period.
std::pair<std::string, bool> split_trailing_punctuation(std::string_view word);

// The token a word leaves as the context's prev_token: its last token, or
// its whole normalised form, or none.
std::optional<std::string> last_token(std::string_view word);
// Whether expansion matches this spoken command in this mode: every command
// in spoken punctuation mode, only the line breaks with layout commands alone.
bool is_eligible_command(const SpokenPunctuation& command, bool layout_commands, bool spoken_punctuation);
// Whether a mark command's word after `prev_token` is meant as a noun ("the
// period", "sigmoid colon") rather than as the mark.
bool is_period_noun_context(const SpokenPunctuation& command, const std::optional<std::string>& prev_token);

}  // namespace murmex::text
