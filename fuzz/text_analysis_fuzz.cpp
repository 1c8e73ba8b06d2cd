// Arbitrary text through the grammar analysis (our English checker and
// doubled-letter rules) in both writing modes: no crash, and every suggestion
// lies inside the text, in order, without overlapping another, with valid
// UTF-8 in what it shows and offers. The first byte picks the mode.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "common/unicode.h"
#include "text/edit_distance.h"
#include "text/grammar/analysis.h"
#include "text/grammar/english_checker.h"

namespace {

using namespace murmex::text;

// A small fixed dictionary: the fuzzer is after the checker's own code, not
// the spelling library's.
class FuzzDictionary final : public grammar::Dictionary {
 public:
  bool contains(std::string_view word) const override {
    static const std::set<std::string, std::less<>> words = {
        "the", "a", "an", "patient", "was", "seen", "today", "will", "it", "is", "ok", "apple", "hour", "unit",
        "care", "health", "diagnosis", "smoker", "non", "with", "without", "and", "fine", "sunny", "I"};
    return words.count(word) > 0;
  }
  std::vector<std::string> suggest(std::string_view word) const override {
    // The first half of the word's characters, and two known words.
    const std::u32string chars = code_points(word);
    std::string half;
    for (std::size_t i = 0; i < chars.size() / 2; ++i) murmex::unicode::append_utf8(half, chars[i]);
    return {"patient", half, "the"};
  }
};

grammar::GrammarAnalyzer& analyzer() {
  static grammar::GrammarAnalyzer instance(
      std::make_shared<grammar::EnglishChecker>(std::make_shared<FuzzDictionary>()));
  return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const CleanupPrefs prefs{{}, (data[0] & 1) ? WritingMode::Letter : WritingMode::ClinicalNote};
  const std::string text =
      murmex::unicode::decode_utf8_lossy(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  const std::size_t length = code_points(text).size();
  auto result = analyzer().analyze_blocking(text, prefs);
  if (!result.ok()) return 0;
  std::uint64_t previous_end = 0;
  for (const auto& s : result.value()) {
    if (s.start > s.end || s.end > length || s.start < previous_end) std::abort();
    previous_end = s.end;
    if (s.replacements.empty() || !murmex::unicode::is_valid_utf8(s.original)) std::abort();
    for (const auto& r : s.replacements)
      if (!murmex::unicode::is_valid_utf8(r)) std::abort();
  }
  return 0;
}
