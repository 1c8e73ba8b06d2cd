#include "text/grammar/english_checker.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "common/unicode.h"
#include "text/edit_distance.h"
#include "text/grammar/doubled_letters.h"
#include "text/grammar/english_document.h"

namespace murmex::text::grammar {
namespace {

using Kind = Token::Kind;

constexpr std::size_t kMaxSuggestions = 5;
// Bounds on the per-rule-set memo of lookups; cleared when reached.
constexpr std::size_t kMaxMemoEntries = 100'000;

std::string capitalise(std::string_view word) {
  if (word.empty()) return {};
  std::size_t pos = 0;
  const char32_t first = unicode::next_code_point(word, pos);
  std::string out;
  for (char32_t c : unicode::char_to_upper(first)) unicode::append_utf8(out, c);
  out.append(word.substr(pos));
  return out;
}

bool starts_upper(std::string_view word) {
  std::size_t pos = 0;
  return !word.empty() && unicode::is_uppercase(unicode::next_code_point(word, pos));
}

bool all_letters(std::u32string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char32_t c) {
    return is_letter(c) || c == U'\'' || c == U'\u2019';
  });
}

// The state one lint shares between rules.
class Linter {
 public:
  Linter(const Document& doc, const Dictionary& dictionary, std::unordered_map<std::string, bool>& known_memo,
         std::unordered_map<std::string, std::vector<std::string>>& suggestion_memo)
      : doc_(doc), dictionary_(dictionary), known_memo_(known_memo), suggestion_memo_(suggestion_memo) {}

  const Document& doc() const { return doc_; }
  std::size_t size() const { return doc_.tokens.size(); }
  const Token& at(std::size_t i) const { return doc_.tokens[i]; }
  bool is(std::size_t i, Kind kind) const { return i < size() && at(i).kind == kind; }
  bool is_punct(std::size_t i, char32_t c) const {
    return is(i, Kind::Punctuation) && doc_.text[at(i).start] == c;
  }
  std::u32string_view text(std::size_t i) const { return doc_.token_text(at(i)); }
  std::string utf8(std::size_t i) const { return token_utf8(doc_, at(i)); }
  std::string lower(std::size_t i) const { return token_lower(doc_, at(i)); }
  // A run of blanks or tabs, no wider than `max` characters.
  bool is_blank(std::size_t i, std::size_t max = 1) const {
    if (!is(i, Kind::Space) || at(i).end - at(i).start > max) return false;
    const auto t = text(i);
    return std::all_of(t.begin(), t.end(), [](char32_t c) { return c == U' ' || c == U'\t'; });
  }
  bool word_ends(std::size_t i) const {
    return i >= size() || is(i, Kind::Space) || is(i, Kind::Newline) ||
           (is(i, Kind::Punctuation) && !is_punct(i, U'/') && !is_punct(i, U'-') && !is_punct(i, U'\'') &&
            !is_punct(i, U'@'));
  }

  bool known(std::string_view word) {
    std::string key(word);
    auto hit = known_memo_.find(key);
    if (hit != known_memo_.end()) return hit->second;
    bool result = dictionary_.contains(word);
    if (!result) {
      // Typed apostrophes are looked up as plain ones, and a capital at the
      // start of a sentence does not make a known word unknown.
      std::string straight(word);
      for (std::size_t p; (p = straight.find("\u2019")) != std::string::npos;) straight.replace(p, 3, "'");
      result = straight != word && dictionary_.contains(straight);
      if (!result && starts_upper(straight)) {
        const std::string lower = unicode::to_lower(straight);
        result = lower != straight && dictionary_.contains(lower);
      }
    }
    if (known_memo_.size() >= kMaxMemoEntries) known_memo_.clear();
    known_memo_.emplace(std::move(key), result);
    return result;
  }

  const std::vector<std::string>& suggestions(const std::string& word) {
    auto hit = suggestion_memo_.find(word);
    if (hit != suggestion_memo_.end()) return hit->second;
    std::vector<std::string> candidates;
    for (auto& s : dictionary_.suggest(word)) {
      if (s == word || std::find(candidates.begin(), candidates.end(), s) != candidates.end()) continue;
      candidates.push_back(std::move(s));
    }
    // Closest first; the dictionary's own order among equals.
    const std::u32string lowered = code_points(unicode::to_lower(word));
    std::vector<std::pair<std::size_t, std::string>> ranked;
    for (auto& c : candidates) ranked.emplace_back(osa_distance(lowered, code_points(unicode::to_lower(c))), std::move(c));
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> best;
    for (auto& [distance, c] : ranked) {
      if (best.size() == kMaxSuggestions) break;
      best.push_back(std::move(c));
    }
    if (suggestion_memo_.size() >= kMaxMemoEntries / 10) suggestion_memo_.clear();
    return suggestion_memo_.emplace(word, std::move(best)).first->second;
  }

  void add(std::vector<Finding>& out, std::size_t start, std::size_t end, FindingKind kind, std::string message,
           std::vector<CheckerSuggestion> suggestions) const {
    out.push_back(Finding{start, end, kind, std::move(message), std::move(suggestions)});
  }

 private:
  const Document& doc_;
  const Dictionary& dictionary_;
  std::unordered_map<std::string, bool>& known_memo_;
  std::unordered_map<std::string, std::vector<std::string>>& suggestion_memo_;
};

// ---- rules ----------------------------------------------------------------

void spell_check(Linter& l, std::vector<Finding>& out) {
  for (std::size_t i = 0; i < l.size(); ++i) {
    if (!l.is(i, Kind::Word)) continue;
    const auto chars = l.text(i);
    if (std::any_of(chars.begin(), chars.end(), [](char32_t c) { return unicode::is_numeric(c); })) continue;
    const std::string word = l.utf8(i);
    if (l.known(word)) continue;
    std::vector<CheckerSuggestion> suggestions;
    for (const auto& s : l.suggestions(word)) suggestions.push_back(CheckerSuggestion::replace(s));
    l.add(out, l.at(i).start, l.at(i).end, FindingKind::Spelling,
          fmt::format("Did you mean to spell “{}” this way?", word), std::move(suggestions));
  }
}

void spaces(Linter& l, std::vector<Finding>& out) {
  for (std::size_t i = 1; i + 1 < l.size(); ++i) {
    if (!l.is(i, Kind::Space)) continue;
    const auto t = l.text(i);
    if (t.size() < 2 || !std::all_of(t.begin(), t.end(), [](char32_t c) { return c == U' '; })) continue;
    if (l.is(i - 1, Kind::Newline) || l.is(i + 1, Kind::Newline)) continue;
    l.add(out, l.at(i).start, l.at(i).end, FindingKind::Formatting, "Use one space between words.",
          {CheckerSuggestion::replace(" ")});
  }
}

bool ends_phrase(const Linter& l, std::size_t i) {
  return l.is(i, Kind::Word) || l.is(i, Kind::Number) || l.is_punct(i, U')') || l.is_punct(i, U'"') ||
         l.is_punct(i, U'\u201D');
}

void comma_fixes(Linter& l, std::vector<Finding>& out) {
  for (std::size_t i = 1; i < l.size(); ++i) {
    if (!l.is_punct(i, U',') || l.at(i).protected_chunk) continue;
    const bool word_follows = l.is(i + 1, Kind::Word);
    if (l.is_blank(i - 1, 8) && i >= 2 && ends_phrase(l, i - 2)) {
      l.add(out, l.at(i - 1).start, l.at(i).end, FindingKind::Punctuation,
            "Remove the space before this comma.", {CheckerSuggestion::replace(word_follows ? ", " : ",")});
    } else if (ends_phrase(l, i - 1) && word_follows) {
      l.add(out, l.at(i).start, l.at(i).end, FindingKind::Punctuation, "Put a space after this comma.",
            {CheckerSuggestion::insert_after(" ")});
    }
  }
}

void no_french_spaces(Linter& l, std::vector<Finding>& out) {
  for (std::size_t i = 2; i < l.size(); ++i) {
    if (!l.is(i, Kind::Punctuation) || l.at(i).protected_chunk) continue;
    const char32_t mark = l.doc().text[l.at(i).start];
    if (std::u32string_view(U".!?;:").find(mark) == std::u32string_view::npos) continue;
    if (!l.is_blank(i - 1, 8) || !ends_phrase(l, i - 2)) continue;
    // ".hpi" or ". 5" after a space is a trigger or a number, and " ..." an ellipsis.
    const bool free = i + 1 == l.size() || l.is(i + 1, Kind::Space) || l.is(i + 1, Kind::Newline) ||
                      l.is_punct(i + 1, U')') || l.is_punct(i + 1, U'"') || l.is_punct(i + 1, U'\u201D');
    if (!free) continue;
    std::string replacement;
    unicode::append_utf8(replacement, mark);
    l.add(out, l.at(i - 1).start, l.at(i).end, FindingKind::Formatting,
          fmt::format("Remove the space before “{}”.", replacement), {CheckerSuggestion::replace(replacement)});
  }
}

void wrong_apostrophe(Linter& l, std::vector<Finding>& out) {
  static const std::array<std::string_view, 7> kEndings = {"t", "s", "m", "re", "ve", "ll", "d"};
  for (std::size_t i = 1; i + 1 < l.size(); ++i) {
    if (!l.is(i, Kind::Punctuation) || !l.is(i - 1, Kind::Word) || !l.is(i + 1, Kind::Word)) continue;
    const char32_t mark = l.doc().text[l.at(i).start];
    if (mark != U';' && mark != U'`' && mark != U'\u00B4') continue;
    if (!l.word_ends(i + 2)) continue;
    const std::string ending = l.lower(i + 1);
    if (std::find(kEndings.begin(), kEndings.end(), ending) == kEndings.end()) continue;
    const std::string fixed = l.utf8(i - 1) + "'" + l.utf8(i + 1);
    if (!l.known(fixed)) continue;
    l.add(out, l.at(i - 1).start, l.at(i + 1).end, FindingKind::Punctuation,
          "Use an apostrophe here.", {CheckerSuggestion::replace(fixed)});
  }
}

void ellipsis_length(Linter& l, std::vector<Finding>& out) {
  for (std::size_t i = 1; i < l.size(); ++i) {
    if (!l.is_punct(i, U'.') || l.is_punct(i - 1, U'.') || l.at(i).protected_chunk) continue;
    if (!l.is(i - 1, Kind::Word) && !l.is(i - 1, Kind::Number) && !l.is(i - 1, Kind::Space)) continue;
    std::size_t j = i;
    while (j < l.size() && l.is_punct(j, U'.')) ++j;
    const std::size_t dots = j - i;
    if (dots == 3 || dots == 1) continue;
    if (!(j == l.size() || l.is(j, Kind::Space) || l.is(j, Kind::Newline))) continue;
    std::vector<CheckerSuggestion> suggestions = {CheckerSuggestion::replace("...")};
    if (dots == 2) suggestions.push_back(CheckerSuggestion::replace("."));
    l.add(out, l.at(i).start, l.at(j - 1).end, FindingKind::Punctuation, "An ellipsis has three dots.",
          std::move(suggestions));
  }
}

void sentence_capitalization(Linter& l, std::vector<Finding>& out) {
  for (std::size_t s : l.doc().sentence_starts) {
    if (!l.is(s, Kind::Word) || l.at(s).protected_chunk) continue;
    const auto chars = l.text(s);
    if (!unicode::is_lowercase(chars[0]) || !all_letters(chars)) continue;
    if (std::any_of(chars.begin() + 1, chars.end(), [](char32_t c) { return unicode::is_uppercase(c); })) continue;
    const std::string word = l.utf8(s);
    l.add(out, l.at(s).start, l.at(s).end, FindingKind::Capitalization,
          "Start the sentence with a capital letter.", {CheckerSuggestion::replace(capitalise(word))});
  }
}

bool stands_alone_before(const Linter& l, std::size_t i) {
  return i == 0 || l.is(i - 1, Kind::Space) || l.is(i - 1, Kind::Newline) || l.is_punct(i - 1, U'(') ||
         l.is_punct(i - 1, U'"') || l.is_punct(i - 1, U'\u201C');
}

bool free_after(const Linter& l, std::size_t i) {
  return i >= l.size() || l.is(i, Kind::Space) || l.is(i, Kind::Newline) || l.is_punct(i, U',') ||
         l.is_punct(i, U'.') || l.is_punct(i, U';') || l.is_punct(i, U')');
}

void expand_with(Linter& l, std::vector<Finding>& out, bool without) {
  for (std::size_t i = 0; i + 1 < l.size(); ++i) {
    if (!l.is(i, Kind::Word) || l.lower(i) != "w" || !l.is_punct(i + 1, U'/') || !stands_alone_before(l, i)) continue;
    const bool upper = l.text(i)[0] == U'W';
    if (without) {
      if (!l.is(i + 2, Kind::Word) || l.lower(i + 2) != "o" || !free_after(l, i + 3)) continue;
      l.add(out, l.at(i).start, l.at(i + 2).end, FindingKind::Style, "Spell out “w/o”.",
            {CheckerSuggestion::replace(upper ? "Without" : "without")});
    } else {
      if (!(i + 2 == l.size() || l.is(i + 2, Kind::Space) || l.is(i + 2, Kind::Newline))) continue;
      l.add(out, l.at(i).start, l.at(i + 1).end, FindingKind::Style, "Spell out “w/”.",
            {CheckerSuggestion::replace(upper ? "With" : "with")});
    }
  }
}

void expand_time_shorthands(Linter& l, std::vector<Finding>& out) {
  struct Shorthand {
    std::string_view short_form;
    std::string_view singular;
    std::string_view plural;
  };
  static const std::array<Shorthand, 10> kShorthands = {{
      {"hr", "hour", "hours"},   {"hrs", "hours", "hours"},   {"wk", "week", "weeks"},
      {"wks", "weeks", "weeks"}, {"mo", "month", "months"},   {"mos", "months", "months"},
      {"yr", "year", "years"},   {"yrs", "years", "years"},   {"sec", "second", "seconds"},
      {"secs", "seconds", "seconds"},
  }};
  for (std::size_t i = 2; i < l.size(); ++i) {
    if (!l.is(i, Kind::Word) || !l.is_blank(i - 1) || !l.is(i - 2, Kind::Number) || !free_after(l, i + 1)) continue;
    const std::string word = l.utf8(i);
    for (const auto& s : kShorthands) {
      if (word != s.short_form) continue;
      const bool one = l.utf8(i - 2) == "1";
      l.add(out, l.at(i).start, l.at(i).end, FindingKind::Style, fmt::format("Spell out “{}”.", word),
            {CheckerSuggestion::replace(std::string(one ? s.singular : s.plural))});
    }
  }
}

void numeric_range_en_dash(Linter& l, std::vector<Finding>& out) {
  auto joins = [&](std::size_t i) {
    return l.is_punct(i, U'-') || l.is_punct(i, U'/') || l.is_punct(i, U'.') || l.is_punct(i, U':') ||
           l.is(i, Kind::Word) || l.is(i, Kind::Number);
  };
  for (std::size_t i = 1; i + 1 < l.size(); ++i) {
    if (!l.is_punct(i, U'-') || !l.is(i - 1, Kind::Number) || !l.is(i + 1, Kind::Number)) continue;
    if ((i >= 2 && joins(i - 2)) || joins(i + 2)) continue;  // dates, phone numbers, versions
    l.add(out, l.at(i).start, l.at(i).end, FindingKind::Punctuation, "Use an en dash in a number range.",
          {CheckerSuggestion::replace("–")});
  }
}

void ok_to_okay(Linter& l, std::vector<Finding>& out) {
  for (std::size_t i = 0; i < l.size(); ++i) {
    if (!l.is(i, Kind::Word) || l.at(i).protected_chunk || l.lower(i) != "ok") continue;
    if (!stands_alone_before(l, i) || !free_after(l, i + 1)) continue;
    l.add(out, l.at(i).start, l.at(i).end, FindingKind::Style, "Write “okay” in full.",
          {CheckerSuggestion::replace(l.text(i)[0] == U'O' ? "Okay" : "okay")});
  }
}

template <typename Fn>
void word_pairs(Linter& l, Fn&& fn) {
  for (std::size_t i = 0; i + 2 < l.size(); ++i) {
    if (!l.is(i, Kind::Word) || !l.is_blank(i + 1) || !l.is(i + 2, Kind::Word)) continue;
    if (l.at(i).protected_chunk || l.at(i + 2).protected_chunk) continue;
    if (!all_letters(l.text(i)) || !all_letters(l.text(i + 2))) continue;
    if (!stands_alone_before(l, i) || !l.word_ends(i + 3)) continue;
    fn(i, i + 2);
  }
}

void compound_nouns(Linter& l, std::vector<Finding>& out) {
  static const std::array<std::pair<std::string_view, std::string_view>, 24> kCompounds = {{
      {"health", "care"}, {"bed", "side"},     {"head", "ache"},    {"back", "ache"},   {"tooth", "ache"},
      {"stomach", "ache"}, {"heart", "beat"},  {"heart", "burn"},   {"care", "giver"},  {"care", "givers"},
      {"blood", "stream"}, {"mid", "line"},    {"week", "end"},     {"week", "ends"},   {"work", "place"},
      {"life", "style"},  {"life", "styles"},  {"birth", "day"},    {"eye", "lid"},     {"eye", "lids"},
      {"eye", "sight"},   {"finger", "tip"},   {"finger", "tips"},  {"mouth", "wash"},
  }};
  word_pairs(l, [&](std::size_t a, std::size_t b) {
    const std::string first = l.lower(a), second = l.lower(b);
    for (const auto& [x, y] : kCompounds) {
      if (first != x || second != y) continue;
      std::string joined = l.utf8(a) + second;
      l.add(out, l.at(a).start, l.at(b).end, FindingKind::WordChoice,
            fmt::format("“{}” is usually written as one word.", joined), {CheckerSuggestion::replace(joined)});
    }
  });
}

constexpr std::array<std::string_view, 19> kPrefixes = {
    "anti", "dis", "hyper", "hypo", "inter", "intra", "mis", "multi", "non", "post",
    "pre", "re", "semi", "sub", "super", "trans", "un", "micro", "macro"};

bool is_prefix(const std::string& word) {
  return std::find(kPrefixes.begin(), kPrefixes.end(), word) != kPrefixes.end();
}

void merge_words(Linter& l, std::vector<Finding>& out) {
  word_pairs(l, [&](std::size_t a, std::size_t b) {
    if (is_prefix(l.lower(a))) return;  // detached prefixes have their own rule
    const std::string first = l.utf8(a), second = l.utf8(b), joined = first + second;
    if (l.known(second) || !l.known(joined)) return;
    l.add(out, l.at(a).start, l.at(b).end, FindingKind::BoundaryError,
          fmt::format("Did you mean “{}”?", joined), {CheckerSuggestion::replace(joined)});
  });
}

void transposed_space(Linter& l, std::vector<Finding>& out) {
  word_pairs(l, [&](std::size_t a, std::size_t b) {
    const std::u32string first(l.text(a)), second(l.text(b));
    // Only when both words are unknown does moving the space explain more
    // than a spelling fix can. Beside a known word, the unknown one is a
    // single edit from a dictionary word ("in teh"): that spelling fix is the
    // surer one, and a moved space ("int eh") would break the word that was right.
    if (l.known(utf8_of(first)) || l.known(utf8_of(second))) return;
    std::vector<std::string> fixes;
    if (first.size() >= 2) {
      const std::string x = utf8_of(first.substr(0, first.size() - 1)), y = utf8_of(first.substr(first.size() - 1) + second);
      if (l.known(x) && l.known(y)) fixes.push_back(x + " " + y);
    }
    if (second.size() >= 2) {
      const std::string x = utf8_of(first + second.substr(0, 1)), y = utf8_of(second.substr(1));
      if (l.known(x) && l.known(y)) fixes.push_back(x + " " + y);
    }
    if (fixes.empty()) return;
    std::vector<CheckerSuggestion> suggestions;
    for (auto& f : fixes) suggestions.push_back(CheckerSuggestion::replace(std::move(f)));
    l.add(out, l.at(a).start, l.at(b).end, FindingKind::BoundaryError, "The space looks one letter off.",
          std::move(suggestions));
  });
}

void disjoint_prefixes(Linter& l, std::vector<Finding>& out) {
  word_pairs(l, [&](std::size_t a, std::size_t b) {
    if (!is_prefix(l.lower(a))) return;
    const std::string joined = l.utf8(a) + l.utf8(b);
    if (!l.known(joined)) return;
    l.add(out, l.at(a).start, l.at(b).end, FindingKind::BoundaryError,
          fmt::format("Join the prefix: “{}”.", joined), {CheckerSuggestion::replace(joined)});
  });
}

// Whether a word is said with a vowel sound first (for "a" against "an").
std::optional<bool> vowel_sound(const Linter& l, std::size_t i) {
  const std::u32string_view chars = l.text(i);
  if (l.is(i, Kind::Number)) {
    std::string digits;
    for (char32_t c : chars)
      if (c >= U'0' && c <= U'9') digits += static_cast<char>(c);
      else if (c == U'.') break;
    if (digits.empty()) return std::nullopt;
    if (digits[0] == '8') return true;
    const bool eleven_or_eighteen = digits.starts_with("11") || digits.starts_with("18");
    return eleven_or_eighteen && digits.size() % 3 == 2;
  }
  if (!l.is(i, Kind::Word)) return std::nullopt;
  const std::string word = l.utf8(i);
  const bool acronym = chars.size() >= 2 && std::none_of(chars.begin(), chars.end(), [](char32_t c) {
    return unicode::is_lowercase(c);
  });
  if (acronym) {
    // Letters said by name: "an MRI", "a CT", "an HIV test".
    return std::u32string_view(U"AEFHILMNORSX").find(chars[0]) != std::u32string_view::npos;
  }
  if (chars.size() < 2) return std::nullopt;
  const std::string lower = unicode::to_lower(word);
  static const std::array<std::string_view, 5> kSilentH = {"hour", "honest", "honor", "honour", "heir"};
  for (auto h : kSilentH)
    if (lower.starts_with(h)) return true;
  static const std::array<std::string_view, 3> kSaidWithW = {"one", "once", "ouija"};
  for (auto w : kSaidWithW)
    if (lower == w || lower.starts_with(std::string(w) + "-")) return false;
  if (lower.starts_with("eu") || lower.starts_with("ewe")) return false;
  const char c0 = lower[0];
  if (c0 == 'u') {
    // "a unit", "a urine sample" but "an uninsured", "an ulcer", "an unable".
    if (lower.starts_with("uni")) return lower.size() > 3 && lower[3] == 'n';
    if (lower.starts_with("un")) return true;
    const auto consonant = [](char c) { return c >= 'a' && c <= 'z' && std::string_view("aeiou").find(c) == std::string_view::npos; };
    if (lower.size() >= 3 && consonant(lower[1]) && !consonant(lower[2]) && lower[2] != 'y') return false;
    return true;
  }
  if (static_cast<unsigned char>(c0) >= 0x80) return std::nullopt;
  return std::string_view("aeio").find(c0) != std::string_view::npos;
}

void a_an(Linter& l, std::vector<Finding>& out) {
  for (std::size_t i = 0; i + 2 < l.size(); ++i) {
    if (!l.is(i, Kind::Word) || !l.is_blank(i + 1) || !stands_alone_before(l, i)) continue;
    const std::string article = l.lower(i);
    if (article != "a" && article != "an") continue;
    if (l.at(i + 2).protected_chunk && !l.is(i + 2, Kind::Number)) continue;
    const auto vowel = vowel_sound(l, i + 2);
    if (!vowel || *vowel == (article == "an")) continue;
    const std::u32string_view written = l.text(i);
    std::string fixed = *vowel ? "an" : "a";
    if (written[0] == U'A') fixed[0] = 'A';
    l.add(out, l.at(i).start, l.at(i).end, FindingKind::Grammar,
          fmt::format("Use “{}” before “{}”.", fixed, l.utf8(i + 2)), {CheckerSuggestion::replace(fixed)});
  }
}

void repeated_words(Linter& l, std::vector<Finding>& out) {
  for (std::size_t i = 0; i + 2 < l.size(); ++i) {
    if (!l.is(i, Kind::Word) || !l.is_blank(i + 1, 8) || !l.is(i + 2, Kind::Word)) continue;
    if (!all_letters(l.text(i)) || !l.word_ends(i + 3) || !stands_alone_before(l, i)) continue;
    const std::string word = l.lower(i);
    if (word != l.lower(i + 2) || word == "had" || word == "that") continue;
    l.add(out, l.at(i).start, l.at(i + 2).end, FindingKind::Repetition,
          fmt::format("“{}” appears twice in a row.", l.utf8(i)), {CheckerSuggestion::replace(l.utf8(i))});
  }
}

struct Rule {
  std::string_view name;
  bool on_by_default;
  void (*run)(Linter&, std::vector<Finding>&);
};

const std::array<Rule, 18> kRules = {{
    {"SpellCheck", true, spell_check},
    {"Spaces", true, spaces},
    {"CommaFixes", true, comma_fixes},
    {"NoFrenchSpaces", true, no_french_spaces},
    {"WrongApostrophe", true, wrong_apostrophe},
    {"EllipsisLength", true, ellipsis_length},
    {"SentenceCapitalization", true, sentence_capitalization},
    {"ExpandWith", true, [](Linter& l, std::vector<Finding>& out) { expand_with(l, out, false); }},
    {"ExpandWithout", true, [](Linter& l, std::vector<Finding>& out) { expand_with(l, out, true); }},
    {"ExpandTimeShorthands", true, expand_time_shorthands},
    {"NumericRangeEnDash", true, numeric_range_en_dash},
    {"OkToOkay", true, ok_to_okay},
    {"CompoundNouns", true, compound_nouns},
    {"MergeWords", true, merge_words},
    {"TransposedSpace", true, transposed_space},
    {"DisjointPrefixes", true, disjoint_prefixes},
    {"AnA", true, a_an},
    {"RepeatedWords", true, repeated_words},
}};

class EnglishRuleSet final : public RuleSet {
 public:
  explicit EnglishRuleSet(std::shared_ptr<const Dictionary> dictionary) : dictionary_(std::move(dictionary)) {
    for (const auto& rule : kRules) enabled_.push_back(rule.on_by_default);
  }

  std::vector<std::pair<std::string, bool>> rules() const override {
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& rule : kRules) out.emplace_back(std::string(rule.name), rule.on_by_default);
    return out;
  }

  void configure(const RuleConfig& config) override {
    for (std::size_t i = 0; i < kRules.size(); ++i) {
      auto hit = config.find(kRules[i].name);
      enabled_[i] = hit == config.end() ? kRules[i].on_by_default : hit->second;
    }
  }

  std::vector<RuleFindings> lint(const Document& document) override {
    Linter linter(document, *dictionary_, known_memo_, suggestion_memo_);
    std::vector<RuleFindings> out;
    for (std::size_t i = 0; i < kRules.size(); ++i) {
      if (!enabled_[i]) continue;
      RuleFindings group{std::string(kRules[i].name), {}};
      kRules[i].run(linter, group.findings);
      if (!group.findings.empty()) out.push_back(std::move(group));
    }
    return out;
  }

 private:
  std::shared_ptr<const Dictionary> dictionary_;
  std::vector<bool> enabled_;
  std::unordered_map<std::string, bool> known_memo_;
  std::unordered_map<std::string, std::vector<std::string>> suggestion_memo_;
};

}  // namespace

std::unique_ptr<RuleSet> make_english_rule_set(std::shared_ptr<const Dictionary> dictionary) {
  return std::make_unique<EnglishRuleSet>(std::move(dictionary));
}

Document EnglishChecker::parse(std::u32string_view text) const { return parse_english(text); }

std::unique_ptr<RuleSet> EnglishChecker::build_rule_set(std::shared_ptr<const Dictionary> dictionary) const {
  return make_english_rule_set(std::move(dictionary));
}

}  // namespace murmex::text::grammar
