// Feeds arbitrary bytes, as a file's start, to the GGUF header reader: it must
// never crash, never ask for a window past 16 MiB, and a window parse must end
// in one of its three outcomes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "models/gguf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  (void)murmex::models::read_gguf_metadata_from([&](std::size_t limit) -> murmex::Result<std::string> {
    if (limit > murmex::models::kGgufLargestWindow) std::abort();
    return bytes.substr(0, limit);
  });
  auto parsed = murmex::models::parse_gguf_window(bytes);
  if (parsed.outcome == murmex::models::GgufWindowParse::Outcome::NeedMore && parsed.needed_end <= size) std::abort();
  return 0;
}
