// The grammar checker's built-in English dictionary: one shared instance per
// process that answers whether it knows a word, and suggests known words for
// one it does not.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace murmex::platform {

class SpellDictionary {
 public:
  virtual ~SpellDictionary() = default;
  // Safe to call from several threads at once.
  virtual bool contains(std::string_view word) const = 0;
  // Known words close to `word`, the dictionary's best first.
  virtual std::vector<std::string> suggest(std::string_view word) const = 0;
};

// The process-wide English dictionary, loaded on first use. When the system
// has none, an empty dictionary is used (and the reason logged once).
std::shared_ptr<const SpellDictionary> english_dictionary();

}  // namespace murmex::platform
