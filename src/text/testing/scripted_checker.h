// A grammar checker for tests: its rules, their defaults and their findings are
// scripted; it records what the analysis configures and can fail on demand.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "text/grammar/checker.h"

namespace murmex::text::testing {

class ScriptedChecker final : public grammar::GrammarChecker {
 public:
  struct Rule {
    std::string name;
    bool on_by_default = true;
    std::vector<grammar::Finding> findings;  // reported on every lint while the rule is on
  };

  ScriptedChecker(std::vector<Rule> rules, std::shared_ptr<const grammar::Dictionary> curated);

  std::shared_ptr<const grammar::Dictionary> curated_dictionary() const override { return curated_; }
  grammar::Document parse(std::u32string_view text) const override;
  std::unique_ptr<grammar::RuleSet> build_rule_set(std::shared_ptr<const grammar::Dictionary> dictionary) const override;

  // The rules from now on (rule sets already built keep theirs).
  void set_rules(std::vector<Rule> rules);
  // While set, lint throws this text.
  void fail_lint(std::string message);
  void stop_failing();

  std::size_t rule_sets_built() const { return built_.load(); }
  // The dictionary the latest rule set was built over.
  std::shared_ptr<const grammar::Dictionary> last_dictionary() const;
  // The enabled rule names of each lint, in order.
  std::vector<std::vector<std::string>> lints() const;

 private:
  friend class ScriptedRuleSet;
  std::shared_ptr<const grammar::Dictionary> curated_;
  mutable std::mutex mutex_;
  std::vector<Rule> rules_;
  std::string failure_;
  mutable std::atomic<std::size_t> built_{0};
  mutable std::shared_ptr<const grammar::Dictionary> last_dictionary_;
  mutable std::vector<std::vector<std::string>> lints_;
};

}  // namespace murmex::text::testing
