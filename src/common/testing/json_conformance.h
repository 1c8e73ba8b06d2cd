// One list of JSON texts, each marked valid or not, that every reader of
// outside JSON runs through in its own tests, so all of them draw the line
// between JSON and not-JSON in the same place.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace murmex::test_support {

struct JsonConformanceCase {
  std::string_view what;  // shown when the case fails
  std::string text;
  bool valid = false;
  // Valid but for a leading UTF-8 byte-order mark: refused by the strict
  // readers, accepted by a reader that passes over the mark on purpose.
  bool valid_after_mark = false;
};

std::span<const JsonConformanceCase> json_conformance_cases();

}  // namespace murmex::test_support
