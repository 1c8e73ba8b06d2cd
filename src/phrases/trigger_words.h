// Word lists the trigger checks compare against: the very common words that a
// one-word spoken trigger must not be, and the words of the spoken punctuation
// commands that dictation matches (in the order dictation tries them).
#pragma once

#include <array>
#include <span>
#include <string_view>
#include <vector>
#include <string>

namespace murmex::phrases {

inline constexpr std::size_t kCommonWordCount = 162;
extern const std::array<std::string_view, kCommonWordCount> COMMON_WORDS;
bool is_common_word(std::string_view word);

// One spoken punctuation command: its words, the mark and its class
// (0 plain, 1 closing, 2 opening, 3 line break).
struct SpokenPunctuation {
  std::vector<std::string_view> words;
  std::string_view mark;
  int kind;
};
const std::vector<SpokenPunctuation>& spoken_punctuation_commands();

}  // namespace murmex::phrases
