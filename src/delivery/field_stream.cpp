#include "delivery/field_stream.h"

#include <optional>

#include "common/unicode.h"
#include "text/delivery_plan.h"
#include "settings/field_commands.h"
#include "text/transcript_cleanup.h"

namespace murmex::delivery {
namespace {

using Tokens = std::vector<std::string>;

bool is_ascii_punct(char32_t c) {
  return (c >= 0x21 && c <= 0x2f) || (c >= 0x3a && c <= 0x40) || (c >= 0x5b && c <= 0x60) || (c >= 0x7b && c <= 0x7e);
}

std::optional<char32_t> last_char_of(std::string_view text) {
  std::optional<char32_t> last;
  for (std::size_t pos = 0; pos < text.size();) last = unicode::next_code_point(text, pos);
  return last;
}

std::optional<char32_t> first_char_of(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t pos = 0;
  return unicode::next_code_point(text, pos);
}

bool only_ascii_punct(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();)
    if (!is_ascii_punct(unicode::next_code_point(text, pos))) return false;
  return true;
}

// Whether `tail` is a proper beginning of `list`: equal to its first tokens
// and shorter; or, when the tail ends with the unfinished word, equal except
// that its last token only begins the corresponding one (strictly, when both
// have the same length). `equal_counts` also accepts the whole list.
template <typename List>
bool begins(const Tokens& tail, const List& list, bool ends_with_unfinished, bool equal_counts) {
  if (tail.empty() || tail.size() > list.size()) return false;
  std::size_t n = tail.size();
  for (std::size_t i = 0; i + 1 < n; ++i)
    if (tail[i] != list[i]) return false;
  std::string_view last = tail[n - 1];
  std::string_view target = list[n - 1];
  if (last == target) return n < list.size() || equal_counts;
  if (!ends_with_unfinished) return false;
  return target.starts_with(last);
}

template <typename List>
bool equals(const Tokens& tail, const List& list) {
  if (tail.size() != list.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i)
    if (tail[i] != list[i]) return false;
  return true;
}

struct HoldCheck {
  const text::PhraseSet& phrases;
  const FieldStreamState& state;
  const StreamFlags& flags;
  bool uncertain;

  // Whether a tail with these tokens must wait for more words.
  bool holds(const Tokens& tokens, bool ends_with_unfinished) const {
    for (const auto& alias : phrases.aliases)
      if (begins(tokens, alias.words, ends_with_unfinished, false)) return true;
    for (const auto& command : phrases.field_commands) {
      if (begins(tokens, command.words, ends_with_unfinished, false)) return true;
      if (uncertain && equals(tokens, command.words)) return true;
    }
    for (const auto& command : text::spoken_punctuation_commands()) {
      if (!text::is_eligible_command(command, state.layout_commands, state.spoken_punctuation)) continue;
      if (begins(tokens, command.words, ends_with_unfinished, uncertain)) return true;
      std::vector<std::string_view> literal{"literal"};
      literal.insert(literal.end(), command.words.begin(), command.words.end());
      if (begins(tokens, literal, ends_with_unfinished, uncertain)) return true;
    }
    return false;
  }

  bool is_alias(const Tokens& tokens) const {
    for (const auto& alias : phrases.aliases)
      if (equals(tokens, alias.words)) return true;
    return false;
  }
};

const phrases::SpokenPunctuation* colon_command() {
  for (const auto& command : text::spoken_punctuation_commands())
    if (command.words.size() == 1 && command.words.front() == "colon") return &command;
  return nullptr;
}

bool is_white_space_at_end(std::string_view text) {
  auto last = last_char_of(text);
  return last && unicode::is_white_space(*last);
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> word_spans(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  constexpr std::size_t kNone = std::string_view::npos;
  std::size_t start = kNone;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t at = pos;
    char32_t c = unicode::next_code_point(text, pos);
    if (unicode::is_white_space(c)) {
      if (start != kNone) spans.emplace_back(start, at);
      start = kNone;
    } else if (start == kNone) {
      start = at;
    }
  }
  if (start != kNone) spans.emplace_back(start, text.size());
  return spans;
}

bool continues_last_word(std::string_view typed, std::string_view next) {
  auto last = last_char_of(typed);
  auto first = first_char_of(next);
  return last && first && !unicode::is_white_space(*last) && !unicode::is_white_space(*first);
}

FieldStreamState new_field_stream_state(const settings::AppSettings& settings) {
  FieldStreamState state;
  state.spoken_punctuation = settings.punctuation_mode == settings::DictationPunctuation::Spoken;
  state.layout_commands = state.spoken_punctuation || settings.voice_layout_commands;
  state.field_auto_jump = settings.field_auto_jump;
  return state;
}

text::PhraseExpansion field_stream_run(FieldStreamState& state, std::string_view committed,
                                       const text::PhraseSet& phrases, const StreamFlags& flags,
                                       const settings::AppSettings& settings) {
  CleanupFn cleanup = [&settings](std::string t) { return text::clean_transcript_text(std::move(t), settings, false); };
  if (!committed.starts_with(state.consumed_text)) return {};
  std::string_view fresh = committed.substr(state.consumed_text.size());
  auto spans = word_spans(fresh);
  if (spans.empty()) return {};
  auto word = [&](std::size_t i) { return fresh.substr(spans[i].first, spans[i].second - spans[i].first); };

  // Finished words: all of them when white space follows, else all but an
  // unfinished last word that nothing settles.
  std::size_t finished = spans.size();
  bool last_unfinished = !is_white_space_at_end(fresh);
  bool uncertain = false;
  if (last_unfinished) {
    std::string_view w = word(spans.size() - 1);
    bool spelling_trigger = w.starts_with(".") && w.size() > 1;
    bool settled = false;
    if (!spelling_trigger) {
      auto last = last_char_of(w);
      bool ends_in_mark = last && (*last == '?' || *last == ',' || *last == '.' || *last == '!' || *last == ':' ||
                                   *last == ';');
      if (flags.pause || (flags.punctuation_ends_word && ends_in_mark)) {
        settled = true;
      } else if (flags.eager && unicode::trim(cleanup(std::string(w))) == unicode::trim(w)) {
        settled = true;
        uncertain = true;
      }
    }
    if (!settled) finished = spans.size() - 1;
  }

  // The held tail: the longest run at the end of the finished words that
  // could still become part of something longer.
  std::size_t held_from = finished;
  bool tail_held = false;
  HoldCheck check{phrases, state, flags, uncertain};
  bool tail_has_unfinished = last_unfinished && finished == spans.size();
  for (std::size_t length = finished; length >= 1; --length) {
    std::size_t from = finished - length;
    Tokens tokens;
    for (std::size_t i = from; i < finished; ++i)
      for (auto& token : settings::split_words_and_hyphens(word(i))) tokens.push_back(std::move(token));
    if (flags.long_pause && check.is_alias(tokens)) continue;
    if (check.holds(tokens, tail_has_unfinished)) {
      held_from = from;
      tail_held = true;
      break;
    }
  }

  // A bare "colon" at the end waits: the next words decide whether it is a mark.
  if (state.spoken_punctuation && !(flags.long_pause && !tail_held) && held_from > 0) {
    std::string_view last = word(held_from - 1);
    auto tokens = settings::split_words_and_hyphens(last);
    auto last_char = last_char_of(last);
    if (tokens.size() == 1 && tokens.front() == "colon" && last_char && !is_ascii_punct(*last_char)) {
      std::optional<std::string> before =
          held_from >= 2 ? text::last_token(word(held_from - 2)) : state.context.prev_token;
      const auto* colon = colon_command();
      if (!colon || !text::is_period_noun_context(*colon, before)) --held_from;
    }
  }

  std::size_t consumed_end = held_from < spans.size() ? spans[held_from].first : fresh.size();
  std::string part(fresh.substr(0, consumed_end));
  if (part.empty()) return {};
  bool continues = continues_last_word(state.consumed_text, part);
  bool final = flags.long_pause && consumed_end == fresh.size();
  auto pieces = field_stream_prepare_text(state, part, phrases, continues, cleanup, final);
  state.consumed_text += part;
  return pieces;
}

text::PhraseExpansion field_stream_prepare_text(FieldStreamState& state, std::string_view part,
                                                const text::PhraseSet& phrases, bool continues_word,
                                                const CleanupFn& cleanup, bool final) {
  auto& ctx = state.context;
  text::PhraseExpansion out;
  std::string_view rest = part;
  if (continues_word) {
    auto spans = word_spans(part);
    std::size_t run_end = spans.empty() ? 0 : spans.front().second;
    std::string_view run = part.substr(0, run_end);
    rest = part.substr(run_end);
    std::string stem(run);
    if (state.spoken_punctuation) {
      auto [cut, ended] = text::split_trailing_punctuation(run);
      stem = std::move(cut);
      ctx.lower_next = ended;
    }
    bool after_mark = ctx.last_char && is_ascii_punct(*ctx.last_char);
    if ((stem.empty() || only_ascii_punct(stem)) && after_mark) {
      // The model's mark after a mark already typed adds nothing.
    } else if (!stem.empty()) {
      auto typed_words = word_spans(state.consumed_text);
      std::string joined;
      if (!typed_words.empty())
        joined = state.consumed_text.substr(typed_words.back().first, typed_words.back().second - typed_words.back().first);
      ctx.prev_token = text::last_token(joined + stem);
      ctx.last_char = last_char_of(stem);
      ctx.no_space = false;
      ctx.no_cap_at_start = false;
      out.push_back(text::ExpansionPiece{std::nullopt, std::nullopt, stem, false});
    }
  }
  ctx.final = final;
  std::string cleaned = cleanup(std::string(rest));
  auto pieces = text::expand_phrases(cleaned, phrases, state.layout_commands, state.spoken_punctuation, ctx);
  if (state.field_auto_jump) {
    pieces = insert_auto_field_jumps(std::move(pieces));
    if (!pieces.empty() && pieces.back().jump) {
      ctx.last_char.reset();
      ctx.prev_token.reset();
      ctx.lower_next = false;
      ctx.no_cap_at_start = true;
    }
  }
  for (auto& piece : pieces) {
    bool plain = !piece.jump && !piece.inserted;
    if (plain && !out.empty() && !out.back().jump && !out.back().inserted)
      out.back().text += piece.text;
    else
      out.push_back(std::move(piece));
  }
  return out;
}

}  // namespace murmex::delivery
