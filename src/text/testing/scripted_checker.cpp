#include "text/testing/scripted_checker.h"

#include <stdexcept>

#include "text/grammar/english_document.h"

namespace murmex::text::testing {

class ScriptedRuleSet final : public grammar::RuleSet {
 public:
  ScriptedRuleSet(const ScriptedChecker& owner, std::vector<ScriptedChecker::Rule> rules)
      : owner_(owner), rules_(std::move(rules)) {
    for (const auto& rule : rules_) enabled_.push_back(rule.on_by_default);
  }

  std::vector<std::pair<std::string, bool>> rules() const override {
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& rule : rules_) out.emplace_back(rule.name, rule.on_by_default);
    return out;
  }

  void configure(const grammar::RuleConfig& config) override {
    for (std::size_t i = 0; i < rules_.size(); ++i) {
      auto hit = config.find(rules_[i].name);
      enabled_[i] = hit == config.end() ? rules_[i].on_by_default : hit->second;
    }
  }

  std::vector<grammar::RuleFindings> lint(const grammar::Document&) override {
    std::vector<std::string> names;
    std::vector<grammar::RuleFindings> out;
    for (std::size_t i = 0; i < rules_.size(); ++i) {
      if (!enabled_[i]) continue;
      names.push_back(rules_[i].name);
      if (!rules_[i].findings.empty()) out.push_back({rules_[i].name, rules_[i].findings});
    }
    std::lock_guard lock(owner_.mutex_);
    owner_.lints_.push_back(std::move(names));
    if (!owner_.failure_.empty()) throw std::runtime_error(owner_.failure_);
    return out;
  }

 private:
  const ScriptedChecker& owner_;
  std::vector<ScriptedChecker::Rule> rules_;
  std::vector<bool> enabled_;
};

ScriptedChecker::ScriptedChecker(std::vector<Rule> rules, std::shared_ptr<const grammar::Dictionary> curated)
    : curated_(std::move(curated)), rules_(std::move(rules)) {}

grammar::Document ScriptedChecker::parse(std::u32string_view text) const { return grammar::parse_english(text); }

std::unique_ptr<grammar::RuleSet> ScriptedChecker::build_rule_set(
    std::shared_ptr<const grammar::Dictionary> dictionary) const {
  std::lock_guard lock(mutex_);
  ++built_;
  last_dictionary_ = std::move(dictionary);
  return std::make_unique<ScriptedRuleSet>(*this, rules_);
}

void ScriptedChecker::set_rules(std::vector<Rule> rules) {
  std::lock_guard lock(mutex_);
  rules_ = std::move(rules);
}

void ScriptedChecker::fail_lint(std::string message) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(message);
}

void ScriptedChecker::stop_failing() {
  std::lock_guard lock(mutex_);
  failure_.clear();
}

std::shared_ptr<const grammar::Dictionary> ScriptedChecker::last_dictionary() const {
  std::lock_guard lock(mutex_);
  return last_dictionary_;
}

std::vector<std::vector<std::string>> ScriptedChecker::lints() const {
  std::lock_guard lock(mutex_);
  return lints_;
}

}  // namespace murmex::text::testing
