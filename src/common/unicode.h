// Unicode helpers over ICU for UTF-8 text: full case mapping (final sigma
// included), the White_Space property, trimming and splitting, lossy decoding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace murmex::unicode {

// Full lowercase / uppercase mapping (one character may become several; a
// capital sigma ending a word becomes the final small sigma).
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// The Unicode White_Space property.
bool is_white_space(char32_t c);
// Whether any character of the text is White_Space (an invalid byte is not).
bool has_white_space(std::string_view text);

// A word character as Unicode regular expressions define \w: Alphabetic, marks,
// decimal digits, connector punctuation and the joiners.
bool is_word_character(char32_t c);

// Removes White_Space characters at both ends / at the start / at the end.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// Splits on runs of White_Space; no empty pieces.
std::vector<std::string_view> split_white_space(std::string_view text);

// Number of Unicode scalar values; each invalid byte counts as one.
std::size_t char_count(std::string_view text);

// Valid UTF-8 copied as is; each maximal invalid sequence becomes U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// Decodes one code point at `pos` and advances it; an invalid byte gives U+FFFD
// and advances by one.
char32_t next_code_point(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);

// UTF-16, for platform calls that speak it. Decoding turns an unpaired
// surrogate into U+FFFD; encoding writes surrogate pairs above U+FFFF.
std::u32string utf16_to_code_points(std::u16string_view text);
std::u16string code_points_to_utf16(std::u32string_view text);

// Character properties: Alphabetic, numeric (general category N), Uppercase
// and Lowercase.
bool is_alphabetic(char32_t c);
bool is_numeric(char32_t c);
bool is_alphanumeric(char32_t c);
bool is_uppercase(char32_t c);
bool is_lowercase(char32_t c);

// The full case mapping of one character taken alone (no context, so a
// capital sigma always becomes the medial small sigma); may be several characters.
std::u32string char_to_lower(char32_t c);
std::u32string char_to_upper(char32_t c);

}  // namespace murmex::unicode
