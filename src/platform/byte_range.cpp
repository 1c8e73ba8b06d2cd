#include "platform/byte_range.h"

#include <charconv>

#include <fmt/format.h>

namespace murmex::platform {

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Digits only: from_chars alone would take a sign or stop early.
std::optional<std::uint64_t> number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

ByteRangeAnswer whole(std::uint64_t size) {
  ByteRangeAnswer answer;
  answer.status = 200;
  answer.last = size == 0 ? 0 : size - 1;
  answer.length = size;
  return answer;
}

ByteRangeAnswer refused(std::uint64_t size) {
  ByteRangeAnswer answer;
  answer.status = 416;
  answer.content_range = fmt::format("bytes */{}", size);
  return answer;
}

}  // namespace

ByteRangeAnswer answer_byte_range(std::optional<std::string_view> range, std::uint64_t size) {
  if (!range) return whole(size);
  std::string_view spec = trimmed(*range);
  constexpr std::string_view kUnit = "bytes=";
  if (spec.size() < kUnit.size()) return whole(size);
  // The unit's name is case-insensitive.
  for (std::size_t i = 0; i < kUnit.size(); ++i) {
    const char c = spec[i] >= 'A' && spec[i] <= 'Z' ? static_cast<char>(spec[i] - 'A' + 'a') : spec[i];
    if (c != kUnit[i]) return whole(size);
  }
  spec = trimmed(spec.substr(kUnit.size()));
  if (spec.find(',') != std::string_view::npos) return whole(size);
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos) return whole(size);
  const std::string_view from = trimmed(spec.substr(0, dash));
  const std::string_view to = trimmed(spec.substr(dash + 1));

  std::uint64_t first = 0;
  std::uint64_t last = 0;
  if (from.empty()) {
    // A suffix: the last N bytes, all of them when N is more than there are.
    const auto count = number(to);
    if (!count) return whole(size);
    if (*count == 0 || size == 0) return refused(size);
    first = *count >= size ? 0 : size - *count;
    last = size - 1;
  } else {
    const auto start = number(from);
    if (!start) return whole(size);
    std::optional<std::uint64_t> end;
    if (!to.empty()) {
      end = number(to);
      if (!end || *end < *start) return whole(size);
    }
    if (*start >= size) return refused(size);
    first = *start;
    last = end && *end < size ? *end : size - 1;
  }
  ByteRangeAnswer answer;
  answer.status = 206;
  answer.first = first;
  answer.last = last;
  answer.length = last - first + 1;
  answer.content_range = fmt::format("bytes {}-{}/{}", first, last, size);
  return answer;
}

}  // namespace murmex::platform
