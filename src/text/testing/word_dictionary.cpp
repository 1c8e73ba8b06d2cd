#include "text/testing/word_dictionary.h"

#include <algorithm>

#include "text/edit_distance.h"

namespace murmex::text::testing {

bool WordDictionary::contains(std::string_view word) const { return words_.find(word) != words_.end(); }

std::vector<std::string> WordDictionary::suggest(std::string_view word) const {
  std::vector<std::pair<std::size_t, std::string>> near;
  for (const auto& known : words_) {
    const std::size_t d = osa_distance(word, known);
    if (d <= 2) near.emplace_back(d, known);
  }
  std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (auto& [d, known] : near) out.push_back(std::move(known));
  return out;
}

}  // namespace murmex::text::testing
