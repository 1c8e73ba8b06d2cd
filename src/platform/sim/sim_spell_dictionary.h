// A spell dictionary for tests: knows exactly the words it is given and
// suggests nothing.
#pragma once

#include <initializer_list>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/spell_dictionary.h"

namespace murmex::platform::sim {

class WordSetDictionary final : public SpellDictionary {
 public:
  WordSetDictionary(std::initializer_list<std::string> words) : words_(words) {}
  bool contains(std::string_view word) const override { return words_.count(std::string(word)) > 0; }
  std::vector<std::string> suggest(std::string_view) const override { return {}; }

 private:
  std::unordered_set<std::string> words_;
};

}  // namespace murmex::platform::sim
