// Regular expressions over UTF-8 text through PCRE2, with Unicode semantics
// (UTF and UCP: \b, \w and \s follow the Unicode properties). A compiled
// expression is immutable and may be used from several threads at once.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

struct pcre2_real_code_8;

namespace murmex {

class Regex {
 public:
  enum Flags : unsigned {
    kNone = 0,
    kCaseless = 1u << 0,
  };
  using Span = std::pair<std::size_t, std::size_t>;  // byte offsets, end exclusive

  // Fails with PCRE2's message and the offset of the fault.
  static Result<Regex> compile(std::string_view pattern, unsigned flags = kNone);

  // Every non-overlapping match, left to right. Text that is not valid UTF-8
  // has no matches.
  std::vector<Span> find_all(std::string_view text) const;
  // The text with every match replaced by `with` (taken literally).
  std::string replace_all(std::string_view text, std::string_view with) const;

 private:
  explicit Regex(std::shared_ptr<pcre2_real_code_8> code) : code_(std::move(code)) {}
  std::shared_ptr<pcre2_real_code_8> code_;
};

// `literal` with every ASCII character that is not a letter or digit escaped,
// so the result matches exactly `literal`.
std::string regex_escape(std::string_view literal);

}  // namespace murmex
