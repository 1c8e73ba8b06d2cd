// Our own English grammar checker: the rules the clean-up and review of
// selected text run, over a dictionary of known words (the spelling
// dictionary with the enabled dictionary packs merged in).
#pragma once

#include <memory>

#include "text/grammar/checker.h"

namespace murmex::text::grammar {

class EnglishChecker final : public GrammarChecker {
 public:
  explicit EnglishChecker(std::shared_ptr<const Dictionary> curated) : curated_(std::move(curated)) {}
  std::shared_ptr<const Dictionary> curated_dictionary() const override { return curated_; }
  Document parse(std::u32string_view text) const override;
  std::unique_ptr<RuleSet> build_rule_set(std::shared_ptr<const Dictionary> dictionary) const override;

 private:
  std::shared_ptr<const Dictionary> curated_;
};

// The rule set on its own, for tests of single rules.
std::unique_ptr<RuleSet> make_english_rule_set(std::shared_ptr<const Dictionary> dictionary);

}  // namespace murmex::text::grammar
