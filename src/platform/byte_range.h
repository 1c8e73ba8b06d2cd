// The part of a served file a web view's Range header asks for. Media
// elements fetch recordings in byte ranges and refuse a source that cannot
// answer them, so every back end that serves files to pages reads the header
// through here and answers with the same status and headers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murmex::platform {

struct ByteRangeAnswer {
  // 200: the whole body, no Range (or one this cannot read, which HTTP says
  // to ignore); 206: bytes [first, last]; 416: nothing of the body exists there.
  int status = 200;
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive; meaningless for 416 and an empty 200
  std::uint64_t length = 0;  // bytes in the body sent
  // The Content-Range value: "bytes 100-199/1000" for 206, "bytes */1000"
  // for 416, empty for 200.
  std::string content_range;
};

// `range` is the request's Range header, none when it had none. Only one
// range of "bytes" is honoured ("bytes=100-199", "bytes=100-", "bytes=-100");
// a list of ranges is answered with the whole body, as a server may.
ByteRangeAnswer answer_byte_range(std::optional<std::string_view> range, std::uint64_t size);

}  // namespace murmex::platform
