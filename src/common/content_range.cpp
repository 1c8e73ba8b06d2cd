#include "common/content_range.h"

#include <charconv>
#include <limits>
#include <system_error>

#include "common/ascii.h"

namespace murmex::http {
namespace {

// Digits only: no sign, no spaces, and nothing beyond 64 bits.
std::optional<std::uint64_t> decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// The range unit is compared without regard to case.
bool starts_with_bytes_unit(std::string_view value) {
  constexpr std::string_view kUnit = "bytes ";
  return ascii::iequals(value.substr(0, kUnit.size()), kUnit);
}

}  // namespace

Expected<ContentRange, ContentRangeFault> parse_content_range(std::string_view value) {
  if (!starts_with_bytes_unit(value)) return ContentRangeFault::Form;
  const std::string_view rest = value.substr(6);
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return ContentRangeFault::Form;
  const std::string_view range = rest.substr(0, slash);
  const std::string_view size = rest.substr(slash + 1);

  ContentRange out;
  if (size != "*") {
    out.total = decimal(size);
    if (!out.total) return ContentRangeFault::Number;
  }
  if (range == "*") {
    if (!out.total) return ContentRangeFault::Form;
    return out;
  }
  const auto dash = range.find('-');
  if (dash == std::string_view::npos) return ContentRangeFault::Form;
  const auto first = decimal(range.substr(0, dash));
  const auto last = decimal(range.substr(dash + 1));
  if (!first || !last || *last == std::numeric_limits<std::uint64_t>::max()) return ContentRangeFault::Number;
  if (*first > *last || (out.total && *last >= *out.total)) return ContentRangeFault::Form;
  out.first = first;
  out.last = *last;
  return out;
}

std::optional<ContentRange> answered_range(const std::string* header) {
  if (header == nullptr) return std::nullopt;
  auto range = parse_content_range(*header);
  if (!range) return std::nullopt;
  return *range;
}

std::optional<std::uint64_t> answered_range_start(const std::string* header) {
  const auto range = answered_range(header);
  if (!range) return std::nullopt;
  return range->first;
}

}  // namespace murmex::http
