// Feeds arbitrary bytes to the strict brand reader: it must never crash, and
// every refusal must say where the reader stopped.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "brand/brand.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = murmex::brand::parse_brand(text);
  if (!parsed.ok() && parsed.error().find(" at line ") == std::string::npos) std::abort();
  return 0;
}
