#include "text/grammar/doubled_letters.h"

#include <algorithm>
#include <array>
#include <optional>

#include "common/unicode.h"
#include "text/edit_distance.h"

namespace murmex::text::grammar {
namespace {

using Words = std::initializer_list<std::string_view>;

constexpr std::array<std::string_view, 19> kDeterminers = {
    "the", "a", "an", "this", "that", "these", "those", "our", "their", "his",
    "her", "my", "your", "its", "each", "every", "old", "country", "local"};
constexpr std::array<std::string_view, 29> kOffPreceders = {
    "history", "because", "instead", "some", "most", "many", "none", "part", "kind", "sort",
    "couple", "number", "course", "majority", "result", "consisting", "composed", "aware", "capable",
    "think", "regardless", "ahead", "signs", "symptoms", "risk", "risks", "dose", "doses", "use"};
constexpr std::array<std::string_view, 42> kWeeFollowers = {
    "will", "are", "were", "have", "had", "can", "could", "should", "would", "need", "discussed",
    "recommend", "recommended", "reviewed", "plan", "planned", "started", "spoke", "did", "do", "may",
    "might", "must", "shall", "went", "saw", "agreed", "talked", "called", "sent", "appreciate", "look",
    "hope", "thank", "want", "wanted", "decided", "also", "ordered", "received", "already", "just"};
constexpr std::array<std::string_view, 34> kInnFollowers = {
    "the", "this", "that", "a", "an", "his", "her", "their", "my", "our", "your", "its",
    "order", "addition", "case", "which", "bed", "clinic", "person", "general", "place", "front",
    "time", "pain", "room", "office", "regards", "terms", "fact", "detail", "two", "three", "one", "about"};
constexpr std::array<std::string_view, 38> kAssFollowers = {
    "well", "needed", "soon", "much", "long", "far", "of", "per", "directed", "tolerated", "such", "if",
    "though", "discussed", "noted", "above", "below", "follows", "before", "previously", "usual", "possible",
    "always", "expected", "prescribed", "instructed", "outlined", "we", "you", "she", "he", "they", "i",
    "part", "an", "a", "opposed", "mentioned"};
constexpr std::array<std::string_view, 15> kBeeModals = {
    "will", "would", "may", "might", "must", "should", "could", "can", "shall", "cannot",
    "won't", "wouldn't", "shouldn't", "couldn't", "not"};
constexpr std::array<std::string_view, 19> kBeeAfterTo = {
    "seen", "able", "sure", "evaluated", "done", "given", "made", "taken", "discharged", "continued",
    "started", "followed", "admitted", "scheduled", "honest", "clear", "safe", "careful", "aware"};
constexpr std::array<std::string_view, 11> kBeeNounContext = {
    "hive", "sting", "stung", "hives", "venom", "stings", "keeper", "pollen", "colony", "keepers", "allergy"};
constexpr std::array<std::string_view, 19> kTheeFollowers = {
    "i", "or", "to", "is", "be", "and", "but", "nor", "art", "not",
    "for", "hast", "hath", "wilt", "will", "thou", "well", "shalt", "shall"};
constexpr std::array<std::string_view, 13> kTheePreceders = {
    "of", "to", "for", "unto", "with", "love", "upon", "thou", "bless", "thank", "before", "praise", "beseech"};

template <std::size_t N>
bool in(const std::array<std::string_view, N>& list, const std::optional<std::string>& word) {
  return word && std::find(list.begin(), list.end(), *word) != list.end();
}

bool is_white_space(char32_t c) { return unicode::is_white_space(c); }

bool is_upper_letter(char32_t c) {
  return (c >= U'A' && c <= U'Z') || (c >= 0xC0 && unicode::is_uppercase(c));
}

struct Word {
  std::size_t start;
  std::size_t end;
  std::u32string_view gap;
  bool masked;
};

bool only_spaces_and_tabs(std::u32string_view gap) {
  return std::all_of(gap.begin(), gap.end(), [](char32_t c) { return c == U' ' || c == U'\t'; });
}

std::optional<std::string> real_word_fix(const std::string& w, const std::optional<std::string>& prev,
                                         const std::optional<std::string>& next) {
  if (w == "thee") {
    if (!next || in(kTheeFollowers, next) || in(kTheePreceders, prev)) return std::nullopt;
    return "the";
  }
  if (w == "wee") {
    if (next && in(kWeeFollowers, next)) return "we";
    return std::nullopt;
  }
  if (w == "inn") {
    if (!next || !in(kInnFollowers, next) || in(kDeterminers, prev)) return std::nullopt;
    return "in";
  }
  if (w == "ass") {
    if (!next || !in(kAssFollowers, next) || in(kDeterminers, prev)) return std::nullopt;
    return "as";
  }
  if (w == "bee") {
    if (in(kBeeNounContext, next) || in(kDeterminers, prev)) return std::nullopt;
    if (in(kBeeModals, prev) || (prev == "to" && in(kBeeAfterTo, next))) return "be";
    return std::nullopt;
  }
  if (w == "off") {
    if (!in(kOffPreceders, prev) || !next || *next == "of") return std::nullopt;
    return "of";
  }
  return std::nullopt;
}

std::optional<std::u32string> typo_fix(const std::u32string& w, const WordLookup& dictionary,
                                       const std::unordered_set<std::string>& custom_words) {
  struct Run {
    std::size_t start;
    std::size_t length;
  };
  std::vector<Run> runs;
  for (std::size_t i = 0; i < w.size();) {
    std::size_t j = i + 1;
    while (j < w.size() && w[j] == w[i]) ++j;
    if (j - i >= 2 && is_letter(w[i])) runs.push_back({i, j - i});
    i = j;
  }
  if (runs.empty() || runs.size() > 5) return std::nullopt;

  std::optional<std::u32string> best;
  std::size_t best_cost = 0;
  bool ambiguous = false;
  std::vector<std::size_t> loss(runs.size(), 0);
  while (true) {
    // Next combination (odometer over each run's possible losses).
    std::size_t r = 0;
    for (; r < runs.size(); ++r) {
      const std::size_t max_loss = runs[r].length >= 3 ? 2 : 1;
      if (loss[r] < max_loss) {
        ++loss[r];
        break;
      }
      loss[r] = 0;
    }
    if (r == runs.size()) break;

    std::u32string candidate;
    std::size_t cost = 0, letters = 0, run = 0;
    for (std::size_t i = 0; i < w.size();) {
      if (run < runs.size() && runs[run].start == i) {
        candidate.append(runs[run].length - loss[run], w[i]);
        cost += loss[run];
        i += runs[run].length;
        ++run;
      } else {
        candidate.push_back(w[i]);
        ++i;
      }
    }
    for (char32_t c : candidate) letters += is_letter(c) ? 1 : 0;
    if (letters < 2) continue;
    const std::string text = utf8_of(candidate);
    if (!custom_words.count(text) && !dictionary(text)) continue;
    if (!best || cost < best_cost) {
      best = std::move(candidate);
      best_cost = cost;
      ambiguous = false;
    } else if (cost == best_cost && candidate != *best) {
      ambiguous = true;
    }
  }
  if (!best || ambiguous) return std::nullopt;
  return best;
}

}  // namespace

bool is_letter(char32_t c) {
  if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  return c >= 0xAA && unicode::is_alphabetic(c);
}

bool is_apostrophe(char32_t c) { return c == U'\'' || c == U'\u2019'; }

bool is_protected_token(std::u32string_view token) {
  for (char32_t c : token) {
    if ((c >= U'0' && c <= U'9') || std::u32string_view(U"#/<=>@\\_|~").find(c) != std::u32string_view::npos)
      return true;
  }
  std::u32string lower;
  for (char32_t c : token) lower += unicode::char_to_lower(c);
  if (lower.find(U"://") != std::u32string::npos) return true;
  if (utf8_of(lower).size() >= 4 && lower.starts_with(U"www.")) return true;
  std::size_t i = 0;
  while (i < lower.size() && std::u32string_view(U"\"'([\u2018\u201C").find(lower[i]) != std::u32string_view::npos) ++i;
  if (i + 1 < lower.size() && lower[i] == U'.' && is_letter(lower[i + 1])) return true;
  if (token.size() >= 3) {
    for (std::size_t k = 1; k + 1 < token.size(); ++k)
      if (token[k] == U'.' && is_letter(token[k - 1]) && is_letter(token[k + 1])) return true;
  }
  return false;
}

std::vector<DoubledFinding> find_doubled_letters(std::u32string_view text, const WordLookup& dictionary,
                                                 const std::unordered_set<std::string>& custom_words) {
  const std::size_t n = text.size();
  std::vector<bool> masked(n, false);
  for (std::size_t i = 0; i < n;) {
    if (is_white_space(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < n && !is_white_space(text[j])) ++j;
    if (is_protected_token(text.substr(i, j - i))) std::fill(masked.begin() + i, masked.begin() + j, true);
    i = j;
  }

  std::vector<Word> words;
  std::size_t previous_end = 0;
  for (std::size_t i = 0; i < n;) {
    if (!is_letter(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < n) {
      if (is_letter(text[j])) ++j;
      else if (is_apostrophe(text[j]) && j + 1 < n && is_letter(text[j + 1])) j += 2;
      else break;
    }
    words.push_back({i, j, text.substr(previous_end, i - previous_end), masked[i]});
    previous_end = j;
    i = j;
  }

  auto lowered = [&](const Word& word) {
    return unicode::to_lower(utf8_of(text.substr(word.start, word.end - word.start)));
  };

  std::vector<DoubledFinding> findings;
  for (std::size_t k = 0; k < words.size(); ++k) {
    const Word& word = words[k];
    if (word.masked) continue;
    const std::u32string_view written = text.substr(word.start, word.end - word.start);
    if (std::any_of(written.begin(), written.end(), is_upper_letter)) continue;
    std::u32string w(written);
    std::replace(w.begin(), w.end(), U'\u2019', U'\'');
    if (std::count_if(w.begin(), w.end(), is_letter) < 3) continue;
    const std::string w8 = utf8_of(w);
    if (custom_words.count(w8)) continue;

    DoubledFinding finding;
    if (dictionary(w8)) {
      std::optional<std::string> prev, next;
      if (k > 0 && only_spaces_and_tabs(word.gap)) prev = lowered(words[k - 1]);
      if (k + 1 < words.size() && only_spaces_and_tabs(words[k + 1].gap) && !words[k + 1].masked)
        next = lowered(words[k + 1]);
      auto fix = real_word_fix(w8, prev, next);
      if (!fix) continue;
      finding.replacement = std::move(*fix);
      finding.real_word = true;
    } else {
      auto fix = typo_fix(w, dictionary, custom_words);
      if (!fix) continue;
      if (written.find(U'\u2019') != std::u32string_view::npos) std::replace(fix->begin(), fix->end(), U'\'', U'\u2019');
      finding.replacement = utf8_of(*fix);
    }
    finding.original = utf8_of(written);
    finding.start = word.start;
    finding.end = word.end;
    findings.push_back(std::move(finding));
  }
  return findings;
}

}  // namespace murmex::text::grammar
