// Spoken field-navigation commands and the word normalisation that makes
// stored phrases, commands, aliases and transcripts comparable.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace murmex::settings {

enum class FieldDirection { Next, Previous };

// Trims ASCII punctuation at both ends, then applies the full Unicode lowercase mapping.
std::string normalize_token(std::string_view text);
// Cuts at White_Space and hyphen-minus, normalises each piece, keeps the non-empty ones.
std::vector<std::string> split_words_and_hyphens(std::string_view text);
// The words joined by single blanks.
std::string canonical_phrase(std::string_view text);
std::vector<std::string> default_field_commands(FieldDirection direction);

}  // namespace murmex::settings
