// Feeds arbitrary text to the URL parser, alone and as a reference against a
// fixed base: never a crash, and what it accepts serialises to a URL that
// parses again to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)murmex::url::parse_form_urlencoded(text);
  static const auto base = murmex::url::parse("https://u@hub.example:8443/a/b?x=1#f");
  for (auto parsed : {murmex::url::parse(text), murmex::url::resolve(*base, text)}) {
    if (!parsed) continue;
    const std::string once = murmex::url::serialize(*parsed);
    auto again = murmex::url::parse(once);
    if (!again) std::abort();
    if (murmex::url::serialize(*again) != once) std::abort();
  }
  return 0;
}
