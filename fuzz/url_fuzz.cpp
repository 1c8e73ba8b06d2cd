// Feeds arbitrary text to the URL parser: never a crash, and what it accepts
// serialises to a URL that parses again to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = murmex::url::parse(text);
  (void)murmex::url::parse_form_urlencoded(text);
  if (!parsed) return 0;
  const std::string once = murmex::url::serialize(*parsed);
  auto again = murmex::url::parse(once);
  if (!again) std::abort();
  if (murmex::url::serialize(*again) != once) std::abort();
  return 0;
}
