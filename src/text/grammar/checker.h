// What the analysis needs of an English grammar checker: a curated
// dictionary, a parse of the text, and a rule set built over a dictionary that
// can be configured rule by rule and lints a parsed text into findings.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/grammar/rule_policy.h"

namespace murmex::text::grammar {

// The words a check accepts, and spelling suggestions for the others. Safe to
// use from several threads at once.
class Dictionary {
 public:
  virtual ~Dictionary() = default;
  // Asked for the word exactly as passed.
  virtual bool contains(std::string_view word) const = 0;
  // Known words close to `word`, in the dictionary's own order of preference.
  virtual std::vector<std::string> suggest(std::string_view word) const = 0;
};

struct CheckerSuggestion {
  enum class Form { Replace, InsertAfter, Remove };
  Form form = Form::Replace;
  std::string text;

  static CheckerSuggestion replace(std::string text) { return {Form::Replace, std::move(text)}; }
  static CheckerSuggestion insert_after(std::string text) { return {Form::InsertAfter, std::move(text)}; }
  bool operator==(const CheckerSuggestion&) const = default;
};

struct Finding {
  std::size_t start = 0;  // code points, end exclusive
  std::size_t end = 0;
  FindingKind kind = FindingKind::Miscellaneous;
  std::string message;
  std::vector<CheckerSuggestion> suggestions;  // best first
};

struct RuleFindings {
  std::string rule;
  std::vector<Finding> findings;
};

// A parsed text: its code points, tokens and sentences.
struct Token {
  enum class Kind { Word, Number, Space, Newline, Punctuation };
  Kind kind;
  std::size_t start;  // code points
  std::size_t end;
  bool protected_chunk = false;  // inside a white-space-delimited chunk that looks like code, a link or a number
};

struct Document {
  std::u32string text;
  std::vector<Token> tokens;
  std::vector<std::size_t> sentence_starts;  // indexes into `tokens` of each sentence's first token

  std::u32string_view token_text(const Token& token) const {
    return std::u32string_view(text).substr(token.start, token.end - token.start);
  }
};

using RuleConfig = std::map<std::string, bool, std::less<>>;

// Not safe for concurrent use: callers serialise configure and lint.
class RuleSet {
 public:
  virtual ~RuleSet() = default;
  // Every rule with whether it runs when the configuration does not name it.
  virtual std::vector<std::pair<std::string, bool>> rules() const = 0;
  // Rules the configuration does not name keep their default.
  virtual void configure(const RuleConfig& config) = 0;
  // Findings of the enabled rules, grouped by rule. May throw.
  virtual std::vector<RuleFindings> lint(const Document& document) = 0;
};

class GrammarChecker {
 public:
  virtual ~GrammarChecker() = default;
  // The checker's own English dictionary, shared, created on first use.
  virtual std::shared_ptr<const Dictionary> curated_dictionary() const = 0;
  virtual Document parse(std::u32string_view text) const = 0;
  virtual std::unique_ptr<RuleSet> build_rule_set(std::shared_ptr<const Dictionary> dictionary) const = 0;
};

}  // namespace murmex::text::grammar
