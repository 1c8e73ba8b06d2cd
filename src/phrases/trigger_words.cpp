#include "phrases/trigger_words.h"

#include <algorithm>

namespace murmex::phrases {

const std::array<std::string_view, kCommonWordCount> COMMON_WORDS = {
    "a", "an", "the", "and", "or", "but", "nor", "so", "yet", "if", "then", "than", "of", "to", "in", "on",
    "at", "by", "for", "from", "with", "without", "into", "onto", "over", "under", "about", "after", "before",
    "between", "through", "up", "down", "out", "off", "as", "is", "are", "was", "were", "be", "been", "being",
    "am", "has", "have", "had", "do", "does", "did", "will", "would", "can", "could", "should", "shall", "may",
    "might", "must", "not", "no", "yes", "i", "you", "he", "she", "it", "we", "they", "me", "him", "her", "us",
    "them", "my", "your", "his", "its", "our", "their", "this", "that", "these", "those", "there", "here",
    "what", "which", "who", "whom", "when", "where", "why", "how", "all", "any", "some", "each", "every",
    "both", "either", "neither", "more", "most", "less", "least", "very", "also", "just", "only", "now",
    "again", "still", "well", "okay", "ok", "oh", "um", "uh", "one", "two", "three", "four", "five", "six",
    "seven", "eight", "nine", "ten", "first", "second", "third", "last", "next", "previous", "prior", "field",
    "fields", "blank", "blanks", "back", "forward", "go", "skip", "done", "stop", "start", "new", "line",
    "right", "left", "move", "enter", "return", "continue", "patient", "normal", "plan", "note", "today",
    "week", "day",
};

bool is_common_word(std::string_view word) {
  return std::find(COMMON_WORDS.begin(), COMMON_WORDS.end(), word) != COMMON_WORDS.end();
}

const std::vector<SpokenPunctuation>& spoken_punctuation_commands() {
  static const std::vector<SpokenPunctuation> table = {
      {{"new", "paragraph"}, "\n\n", 3},
      {{"new", "line"}, "\n", 3},
      {{"newline"}, "\n", 3},
      {{"period"}, ".", 0},
      {{"full", "stop"}, ".", 0},
      {{"comma"}, ",", 0},
      {{"question", "mark"}, "?", 0},
      {{"exclamation", "point"}, "!", 0},
      {{"exclamation", "mark"}, "!", 0},
      {{"colon"}, ":", 0},
      {{"semicolon"}, ";", 0},
      {{"semi", "colon"}, ";", 0},
      {{"open", "paren"}, "(", 2},
      {{"open", "parenthesis"}, "(", 2},
      {{"close", "paren"}, ")", 1},
      {{"close", "parenthesis"}, ")", 1},
      {{"open", "quote"}, "\"", 2},
      {{"close", "quote"}, "\"", 1},
  };
  return table;
}

}  // namespace murmex::phrases
