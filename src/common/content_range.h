// The Content-Range header of a partial answer (206) or of a range the server
// could not serve (416), read once for every downloader that appends what it
// gets to a file and so must know exactly which bytes came.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.h"

namespace murmex::http {

// "bytes {first}-{last}/{total}", "bytes {first}-{last}/*" (the size is not
// known) or "bytes */{total}" (no bytes: the answer to a range past the end).
// `first` and `last` are inclusive byte positions, so the range holds
// last - first + 1 bytes, which always fits: a last position of UINT64_MAX
// would name a file whose size no 64-bit number holds and is refused.
struct ContentRange {
  std::optional<std::uint64_t> first{};  // none for "*/{total}"; `last` is then 0
  std::uint64_t last = 0;
  std::optional<std::uint64_t> total{};  // none for "/*"

  bool operator==(const ContentRange&) const = default;
};

enum class ContentRangeFault {
  Form,    // not laid out as above, or positions that contradict each other
           // (first after last, last at or past the total, "*/*")
  Number,  // a position or size that is not a plain decimal number that fits
};

Expected<ContentRange, ContentRangeFault> parse_content_range(std::string_view value);

// The range a Content-Range header names (null: the answer has none); none
// when it cannot be read.
std::optional<ContentRange> answered_range(const std::string* header);

// The first byte of a partial answer whose Content-Range header is `header`;
// none when it names none or cannot be read. A downloader that appends must
// check it against the bytes it already has.
std::optional<std::uint64_t> answered_range_start(const std::string* header);

}  // namespace murmex::http
