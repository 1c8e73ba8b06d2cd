// A dictionary for tests: knows exactly its words, and suggests the known words
// within two edits of a word, closest first.
#pragma once

#include <initializer_list>
#include <set>
#include <string>

#include "text/grammar/checker.h"

namespace murmex::text::testing {

class WordDictionary final : public grammar::Dictionary {
 public:
  WordDictionary(std::initializer_list<std::string> words) : words_(words) {}
  explicit WordDictionary(const std::set<std::string>& words) : words_(words.begin(), words.end()) {}
  bool contains(std::string_view word) const override;
  std::vector<std::string> suggest(std::string_view word) const override;

 private:
  std::set<std::string, std::less<>> words_;
};

}  // namespace murmex::text::testing
