#include "text/phrase_expansion.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "common/ascii.h"
#include "common/unicode.h"

namespace murmex::text {
using namespace unicode;

namespace {

constexpr int kMark = 0;
constexpr int kClosing = 1;
constexpr int kOpening = 2;
constexpr int kLineBreak = 3;

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

constexpr std::array<std::string_view, 19> kDeterminers = {
    "a", "an", "no", "my", "the", "any", "his", "her", "its", "our",
    "this", "that", "each", "your", "same", "these", "those", "every", "their"};

constexpr std::array<std::string_view, 41> kPeriodNouns = {
    "postoperative", "perioperative", "preoperative", "intraoperative", "postop",   "preop",   "postpartum",
    "peripartum",    "neonatal",      "menstrual",    "recovery",       "waiting",  "refractory", "incubation",
    "observation",   "washout",       "trial",        "grace",          "latent",   "induction", "maintenance",
    "treatment",     "study",         "time",         "second",         "minute",   "hour",    "day",
    "week",          "month",         "year",         "short",          "long",     "brief",   "extended",
    "prolonged",     "initial",       "early",        "late",           "entire",   "whole"};

constexpr std::array<std::string_view, 23> kColonNouns = {
    "sigmoid",   "rectosigmoid", "descending", "transverse", "ascending", "right",  "left",    "proximal",
    "distal",    "entire",       "whole",      "redundant",  "spastic",   "irritable", "mid",  "upper",
    "lower",     "of",           "in",         "into",       "through",   "throughout", "within"};

constexpr std::array<std::string_view, 11> kAbbreviations = {"dr", "mr",  "ms",  "st",   "vs",    "jr",
                                                             "sr", "mrs", "etc", "prof", "approx"};

bool is_stop_mark(char32_t c) { return c == '!' || c == ',' || c == '.' || c == ':' || c == ';' || c == '?'; }
bool is_sentence_end(char32_t c) { return c == '.' || c == '!' || c == '?'; }
bool is_ascii_punct(unsigned char c) {
  return (c >= 0x21 && c <= 0x2f) || (c >= 0x3a && c <= 0x40) || (c >= 0x5b && c <= 0x60) || (c >= 0x7b && c <= 0x7e);
}

std::optional<char32_t> last_code_point(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && text.size() - start < 4) --start;
  std::size_t pos = start;
  return next_code_point(text, pos);
}

// The pass over one text: its words, their tokens and the pieces built.
class Expander {
 public:
  Expander(std::string_view text, const PhraseSet& phrases, bool layout_commands, bool spoken,
           ExpansionContext& context)
      : phrases_(phrases), layout_(layout_commands), spoken_(spoken), ctx_(context) {
    words_ = split_white_space(text);
    tokens_.reserve(words_.size());
    for (auto word : words_) tokens_.push_back(settings::split_words_and_hyphens(word));
    for (std::size_t i = 0; i < phrases_.aliases.size(); ++i) {
      const auto& words = phrases_.aliases[i].words;
      if (!words.empty()) aliases_by_first_[words.front()].push_back(i);
    }
  }

  PhraseExpansion run() {
    std::size_t p = 0;
    while (p < words_.size()) p += step(p);
    return std::move(out_);
  }

 private:
  // Words used when the tokens of the words from `p` on are exactly `entry`.
  template <typename Words>
  std::optional<std::size_t> match_at(std::size_t p, const Words& entry) const {
    if (entry.empty()) return std::nullopt;
    std::size_t collected = 0;
    std::size_t q = p;
    while (collected < entry.size() && q < words_.size()) {
      for (const auto& token : tokens_[q]) {
        if (collected >= entry.size() || token != entry[collected]) return std::nullopt;
        ++collected;
      }
      ++q;
    }
    if (collected != entry.size()) return std::nullopt;
    return q - p;
  }

  struct CommandMatch {
    const SpokenPunctuation* command;
    std::size_t words;
  };

  std::optional<CommandMatch> match_punctuation(std::size_t p) const {
    if (!spoken_ && !layout_) return std::nullopt;
    std::optional<CommandMatch> best;
    for (const auto& command : spoken_punctuation_commands()) {
      if (!is_eligible_command(command, layout_, spoken_)) continue;
      auto used = match_at(p, command.words);
      if (used && (!best || command.words.size() > best->command->words.size())) best = CommandMatch{&command, *used};
    }
    return best;
  }

  bool starts_line_break(std::size_t p) const {
    for (const auto& command : spoken_punctuation_commands())
      if (command.kind == kLineBreak && match_at(p, command.words)) return true;
    return false;
  }

  std::optional<std::pair<const SpokenFieldCommand*, std::size_t>> match_field_command(std::size_t p) const {
    for (const auto& command : phrases_.field_commands)
      if (auto used = match_at(p, command.words)) return std::make_pair(&command, *used);
    return std::nullopt;
  }

  std::optional<std::pair<const SpokenAlias*, std::size_t>> match_alias(std::size_t p) const {
    const std::string* first = nullptr;
    for (std::size_t q = p; q < words_.size() && !first; ++q)
      if (!tokens_[q].empty()) first = &tokens_[q].front();
    if (!first) return std::nullopt;
    auto found = aliases_by_first_.find(*first);
    if (found == aliases_by_first_.end()) return std::nullopt;
    for (std::size_t index : found->second) {
      const auto& alias = phrases_.aliases[index];
      if (auto used = match_at(p, alias.words)) return std::make_pair(&alias, *used);
    }
    return std::nullopt;
  }

  void append_text(std::string text, bool inserted, std::optional<std::int64_t> phrase_id = std::nullopt) {
    bool fresh = out_.empty() || inserted || out_.back().inserted || out_.back().jump.has_value();
    std::optional<char32_t> last = last_code_point(text);
    if (fresh) {
      out_.push_back(ExpansionPiece{phrase_id, std::nullopt, std::move(text), inserted});
    } else {
      out_.back().text += text;
    }
    if (last) {
      ctx_.last_char = last;
      ctx_.no_space = false;
      ctx_.no_cap_at_start = false;
    }
  }

  void append_spaced(std::string text, bool inserted, std::optional<std::int64_t> phrase_id = std::nullopt) {
    bool bare = ctx_.no_space || !ctx_.last_char || *ctx_.last_char == '\n' || *ctx_.last_char == ' ';
    append_text(bare ? std::move(text) : " " + text, inserted, phrase_id);
  }

  void insert_phrase(const std::string& expansion, std::optional<std::int64_t> phrase_id) {
    append_spaced(expansion, true, phrase_id);
    ctx_.prev_token.reset();
    ctx_.lower_next = false;
  }

  void emit_word(std::string_view word) {
    if (!spoken_) {
      append_spaced(std::string(word), false);
      ctx_.prev_token = last_token(word);
      return;
    }
    auto [stem, ended] = split_trailing_punctuation(word);
    if (stem.empty()) {
      ctx_.lower_next = ctx_.lower_next || ended;
      return;
    }
    std::size_t pos = 0;
    char32_t first = next_code_point(stem, pos);
    std::string rest = stem.substr(pos);
    bool capitalise = ctx_.last_char ? (*ctx_.last_char == '\n' || is_sentence_end(*ctx_.last_char))
                                     : !ctx_.no_cap_at_start;
    if (capitalise) {
      if (is_lowercase(first)) stem = recase(char_to_upper(first), rest);
    } else if (ctx_.lower_next && !is_pronoun_i(stem) && is_uppercase(first) && !has_uppercase(rest)) {
      stem = recase(char_to_lower(first), rest);
    }
    ctx_.prev_token = last_token(stem);
    append_spaced(std::move(stem), false);
    ctx_.lower_next = ended;
  }

  static std::string recase(const std::u32string& first, const std::string& rest) {
    std::string out;
    for (char32_t c : first) append_utf8(out, c);
    return out + rest;
  }
  static bool has_uppercase(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size())
      if (is_uppercase(next_code_point(text, pos))) return true;
    return false;
  }
  static bool is_pronoun_i(std::string_view stem) {
    return stem == "I" || stem.starts_with("I'") || stem.starts_with("I\u2019");
  }

  bool is_noun_context(const SpokenPunctuation& command) const {
    return is_period_noun_context(command, ctx_.prev_token);
  }

  // The sentence punctuation the model put at the end of the command's last word.
  static std::optional<char> sentence_punctuation(std::string_view word) {
    for (auto it = word.rbegin(); it != word.rend(); ++it) {
      unsigned char c = static_cast<unsigned char>(*it);
      if (c == '.' || c == '!' || c == '?') return static_cast<char>(c);
      if (!is_ascii_punct(c)) return std::nullopt;
    }
    return std::nullopt;
  }

  // Handles the word at `p`; the number of words used.
  std::size_t step(std::size_t p) {
    std::string_view word = words_[p];
    if (auto field = match_field_command(p)) {
      out_.push_back(ExpansionPiece{std::nullopt, FieldJumpDirection::from(field->first->direction), "", false});
      ctx_.last_char.reset();
      ctx_.prev_token.reset();
      ctx_.lower_next = false;
      ctx_.no_space = false;
      ctx_.no_cap_at_start = true;
      return field->second;
    }
    if (auto alias = match_alias(p)) {
      insert_phrase(alias->first->expansion, alias->first->phrase_id);
      return alias->second;
    }
    if (word.starts_with(".")) {
      auto found = phrases_.typed_triggers.find(settings::normalize_token(word.substr(1)));
      if (found != phrases_.typed_triggers.end()) {
        insert_phrase(found->second.expansion, found->second.phrase_id);
        return 1;
      }
    }
    if (p + 1 < words_.size() && (spoken_ || layout_) && tokens_[p].size() == 1 && tokens_[p].front() == "literal") {
      if (auto escaped = match_punctuation(p + 1)) {
        for (std::size_t i = 0; i < escaped->words; ++i) emit_word(words_[p + 1 + i]);
        return 1 + escaped->words;
      }
    }
    auto match = match_punctuation(p);
    if (!match) {
      emit_word(word);
      return 1;
    }
    const SpokenPunctuation& command = *match->command;
    if ((command.kind == kMark || command.kind == kLineBreak) && is_noun_context(command)) {
      emit_word(word);
      return 1;
    }
    if (command.mark == ":") {
      bool marked_by_model = !word.empty() && is_ascii_punct(static_cast<unsigned char>(word.back()));
      bool at_end = p + 1 == words_.size() && ctx_.final;
      bool before_command = p + 1 < words_.size() && (starts_line_break(p + 1) || match_field_command(p + 1));
      if (!marked_by_model && !at_end && !before_command) {
        emit_word(word);
        return 1;
      }
    }
    auto sentence_end = sentence_punctuation(words_[p + match->words - 1]);
    std::string mark(command.mark);
    switch (command.kind) {
      case kMark:
        if (!ctx_.last_char || !is_stop_mark(*ctx_.last_char)) append_text(mark, false);
        break;
      case kClosing:
        append_text(mark, false);
        break;
      case kOpening:
        append_spaced(mark, false);
        ctx_.no_space = true;
        break;
      default:
        if (!spoken_ && sentence_end && ctx_.last_char && *ctx_.last_char != '\n' && !is_stop_mark(*ctx_.last_char))
          append_text(std::string(1, *sentence_end), false);
        append_text(mark, false);
        break;
    }
    ctx_.prev_token.reset();
    ctx_.lower_next = sentence_end.has_value() && spoken_;
    return match->words;
  }

  const PhraseSet& phrases_;
  bool layout_;
  bool spoken_;
  ExpansionContext& ctx_;
  std::vector<std::string_view> words_;
  std::vector<std::vector<std::string>> tokens_;
  std::unordered_map<std::string_view, std::vector<std::size_t>> aliases_by_first_;
  PhraseExpansion out_;
};

}  // namespace

std::optional<std::string> last_token(std::string_view word) {
  auto tokens = settings::split_words_and_hyphens(word);
  if (!tokens.empty()) return std::move(tokens.back());
  auto normalized = settings::normalize_token(word);
  if (!normalized.empty()) return normalized;
  return std::nullopt;
}

bool is_eligible_command(const SpokenPunctuation& command, bool layout_commands, bool spoken_punctuation) {
  return spoken_punctuation || (layout_commands && command.kind == kLineBreak);
}

bool is_period_noun_context(const SpokenPunctuation& command, const std::optional<std::string>& prev_token) {
  if (!prev_token) return false;
  const std::string& prev = *prev_token;
  if (listed(kDeterminers, prev)) return true;
  if (command.words.size() == 1 && command.words.front() == "period") return listed(kPeriodNouns, prev);
  if (command.words.size() == 1 && command.words.front() == "colon") return listed(kColonNouns, prev);
  return false;
}

std::pair<std::string, bool> split_trailing_punctuation(std::string_view word) {
  static constexpr std::string_view kEllipsis = "\u2026";
  std::size_t end = word.size();
  while (end > 0) {
    if (is_stop_mark(static_cast<unsigned char>(word[end - 1]))) {
      --end;
    } else if (word.substr(0, end).ends_with(kEllipsis)) {
      end -= kEllipsis.size();
    } else {
      break;
    }
  }
  std::string stem(word.substr(0, end));
  std::string_view cut = word.substr(end);
  bool ended = cut.find_first_of(".!?") != std::string_view::npos || cut.find(kEllipsis) != std::string_view::npos;
  if (cut.starts_with(".") && !stem.empty()) {
    const std::string lower = ascii::to_lower(stem);
    if (stem.find('.') != std::string::npos || listed(kAbbreviations, lower)) return {stem + ".", false};
  }
  return {std::move(stem), ended};
}

PhraseExpansion expand_phrases(std::string_view text, const PhraseSet& phrases, bool layout_commands,
                               bool spoken_punctuation, ExpansionContext& context) {
  return Expander(text, phrases, layout_commands, spoken_punctuation, context).run();
}

std::string expand_phrases_to_text(std::string_view text, const PhraseSet& phrases, bool layout_commands,
                                   bool spoken_punctuation, ExpansionContext& context) {
  std::string out;
  for (const auto& piece : expand_phrases(text, phrases, layout_commands, spoken_punctuation, context))
    out += piece.text;
  return out;
}

}  // namespace murmex::text
