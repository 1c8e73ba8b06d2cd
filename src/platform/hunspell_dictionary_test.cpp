#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/spell_dictionary.h"

namespace murmex::platform {
namespace {

// Against the system's en-US dictionary (hunspell-en-us).
TEST(EnglishDictionary, KnowsWordsAndSuggestsForOthers) {
  auto words = english_dictionary();
  ASSERT_EQ(words, english_dictionary()) << "one instance per process";
  EXPECT_TRUE(words->contains("patient"));
  EXPECT_TRUE(words->contains("Patient"));
  EXPECT_FALSE(words->contains("pateint"));
  EXPECT_FALSE(words->contains(""));
  const auto suggestions = words->suggest("pateint");
  EXPECT_NE(std::find(suggestions.begin(), suggestions.end(), "patient"), suggestions.end());
  // Overlong words are refused before the library's search.
  const std::string overlong(101, 'a');
  EXPECT_FALSE(words->contains(overlong));
  EXPECT_TRUE(words->suggest(overlong).empty());
}

}  // namespace
}  // namespace murmex::platform
