// The plain-English parse our own checker lints: tokens (words, numbers,
// spaces, line breaks, punctuation) and where each sentence starts.
#pragma once

#include <string>
#include <string_view>

#include "text/grammar/checker.h"

namespace murmex::text::grammar {

Document parse_english(std::u32string_view text);

// The token's text as UTF-8, and lowercased.
std::string token_utf8(const Document& document, const Token& token);
std::string token_lower(const Document& document, const Token& token);

}  // namespace murmex::text::grammar
