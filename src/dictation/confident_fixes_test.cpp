#include "dictation/confident_fixes.h"

#include <gtest/gtest.h>

namespace murmex::dictation {
namespace {

text::TextSuggestion fix(std::uint64_t start, std::uint64_t end, std::vector<std::string> replacements,
                         bool confident = true) {
  text::TextSuggestion s;
  s.start = start;
  s.end = end;
  s.replacements = std::move(replacements);
  s.confident = confident;
  return s;
}

TEST(ApplyConfidentSuggestions, AppliesFromTheEndSkippingWhatDoesNotFit) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<text::TextSuggestion> fixes;
    AppliedFixes expected;
  };
  const std::vector<Case> cases = {
      {"one misspelled word", "teh patient", {fix(0, 3, {"the"})}, {"the patient", 1}},
      {"two apart, both applied", "abc defg", {fix(0, 3, {"ABC"}), fix(4, 7, {"DEF"})}, {"ABC DEFg", 2}},
      {"overlapping: the later start wins", "0123456789", {fix(2, 6, {"x"}), fix(4, 8, {"y"})}, {"0123y89", 1}},
      {"touching spans are both applied", "abcdefgh", {fix(0, 4, {"W"}), fix(4, 6, {"X"})}, {"WXgh", 2}},
      {"same start keeps list order", "Hello world", {fix(5, 5, {","}), fix(5, 8, {" big"})},
       {"Hello, world", 1}},
      {"same start, the second fits", "Hello world", {fix(5, 5, {","}), fix(5, 5, {"!"})}, {"Hello!, world", 2}},
      {"empty replacement removes the span", "a very good", {fix(1, 6, {""})}, {"a good", 1}},
      {"no replacements: skipped", "abc", {fix(0, 1, {})}, {"abc", 0}},
      {"past the end or reversed: skipped, others applied", "abcdef",
       {fix(4, 9, {"x"}), fix(3, 2, {"y"}), fix(0, 1, {"Z"})}, {"Zbcdef", 1}},
      {"not confident: never applied", "teh", {fix(0, 3, {"the"}, false)}, {"teh", 0}},
      {"offsets count an emoji as one character", "😀 teh end", {fix(2, 5, {"the"})}, {"😀 the end", 1}},
      {"no suggestions", "as is", {}, {"as is", 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(apply_confident_suggestions(c.text, c.fixes), c.expected) << c.name;
}

}  // namespace
}  // namespace murmex::dictation
