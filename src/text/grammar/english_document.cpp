#include "text/grammar/english_document.h"

#include <algorithm>
#include <array>

#include <unicode/uchar.h>

#include "common/unicode.h"
#include "text/grammar/doubled_letters.h"

namespace murmex::text::grammar {
namespace {

bool is_newline(char32_t c) { return c == U'\n' || c == U'\r' || c == 0x2028 || c == 0x2029; }
bool is_digit(char32_t c) { return unicode::is_numeric(c); }
bool is_word_char(char32_t c) { return is_letter(c) || is_digit(c); }
bool is_mark(char32_t c) {
  return c >= 0x300 && (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0;
}

// Abbreviations whose period does not end a sentence.
constexpr std::array<std::u32string_view, 11> kAbbreviations = {
    U"dr", U"mr", U"ms", U"st", U"vs", U"jr", U"sr", U"mrs", U"etc", U"prof", U"approx"};

bool is_terminator(char32_t c) { return c == U'.' || c == U'!' || c == U'?' || c == U'\u2026'; }
bool is_closer(char32_t c) {
  return c == U'"' || c == U'\'' || c == U')' || c == U']' || c == U'\u201D' || c == U'\u2019';
}

}  // namespace

std::string token_utf8(const Document& document, const Token& token) {
  std::string out;
  for (char32_t c : document.token_text(token)) unicode::append_utf8(out, c);
  return out;
}

std::string token_lower(const Document& document, const Token& token) {
  return unicode::to_lower(token_utf8(document, token));
}

Document parse_english(std::u32string_view text) {
  Document doc;
  doc.text = std::u32string(text);
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const char32_t c = text[i];
    Token token{Token::Kind::Punctuation, i, i + 1};
    if (is_newline(c)) {
      token.kind = Token::Kind::Newline;
      if (c == U'\r' && i + 1 < n && text[i + 1] == U'\n') token.end = i + 2;
    } else if (unicode::is_white_space(c)) {
      std::size_t j = i + 1;
      while (j < n && unicode::is_white_space(text[j]) && !is_newline(text[j])) ++j;
      token = {Token::Kind::Space, i, j};
    } else if (is_word_char(c)) {
      bool letters = false;
      std::size_t j = i;
      while (j < n) {
        const char32_t d = text[j];
        if (is_word_char(d)) {
          letters = letters || !is_digit(d);
          ++j;
        } else if (is_mark(d)) {
          ++j;
        } else if (is_apostrophe(d) && j + 1 < n && is_letter(text[j - 1]) && is_letter(text[j + 1])) {
          j += 2;
        } else if ((d == U',' || d == U'.') && j + 1 < n && is_digit(text[j - 1]) && is_digit(text[j + 1])) {
          j += 2;  // 1,000 and 2.5 are one number
        } else {
          break;
        }
      }
      // A run that ends in digits after letters (or the reverse) stays one token: HbA1c, 3pm.
      token = {letters ? Token::Kind::Word : Token::Kind::Number, i, j};
    }
    doc.tokens.push_back(token);
    i = token.end;
  }

  // Chunks between white space that look like code, links or numbers.
  for (std::size_t t = 0; t < doc.tokens.size();) {
    const auto kind = doc.tokens[t].kind;
    if (kind == Token::Kind::Space || kind == Token::Kind::Newline) {
      ++t;
      continue;
    }
    std::size_t u = t;
    while (u < doc.tokens.size() && doc.tokens[u].kind != Token::Kind::Space &&
           doc.tokens[u].kind != Token::Kind::Newline)
      ++u;
    const std::size_t start = doc.tokens[t].start, end = doc.tokens[u - 1].end;
    if (is_protected_token(std::u32string_view(doc.text).substr(start, end - start)))
      for (std::size_t k = t; k < u; ++k) doc.tokens[k].protected_chunk = true;
    t = u;
  }

  // Sentences start at the first token, after a terminator (and closing marks)
  // followed by white space, and after a blank line.
  bool expect_start = true;
  std::size_t newlines = 0;
  for (std::size_t t = 0; t < doc.tokens.size(); ++t) {
    const Token& token = doc.tokens[t];
    if (token.kind == Token::Kind::Space) continue;
    if (token.kind == Token::Kind::Newline) {
      if (++newlines >= 2) expect_start = true;
      continue;
    }
    newlines = 0;
    if (expect_start) {
      doc.sentence_starts.push_back(t);
      expect_start = false;
    }
    if (token.kind != Token::Kind::Punctuation || !is_terminator(text[token.start]) || token.protected_chunk) continue;
    // The period of an abbreviation ("Dr. Smith") ends nothing.
    if (text[token.start] == U'.' && t > 0 && doc.tokens[t - 1].kind == Token::Kind::Word) {
      std::u32string lower;
      for (char32_t c : doc.token_text(doc.tokens[t - 1])) lower += unicode::char_to_lower(c);
      if (std::find(kAbbreviations.begin(), kAbbreviations.end(), lower) != kAbbreviations.end()) continue;
    }
    std::size_t u = t + 1;
    while (u < doc.tokens.size() && doc.tokens[u].kind == Token::Kind::Punctuation &&
           (is_terminator(text[doc.tokens[u].start]) || is_closer(text[doc.tokens[u].start])))
      ++u;
    if (u == doc.tokens.size() || doc.tokens[u].kind == Token::Kind::Space ||
        doc.tokens[u].kind == Token::Kind::Newline)
      expect_start = true;
  }
  return doc;
}

}  // namespace murmex::text::grammar
