// Feeds arbitrary text to the import-link checks and the embedded-pack
// decoder: never a crash, only the codes these steps may raise.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "phrases/pack_link.h"

using namespace murmex::phrases;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto link = check_pack_link(text, "murmex");
  if (!link) {
    if (link.error().code != ImportErrorCode::BadLink && link.error().code != ImportErrorCode::TooLarge) std::abort();
  } else if (auto* pack = std::get_if<LinkPack>(&*link)) {
    auto decoded = decode_pack_param(pack->encoded);
    if (decoded && decoded->size() > MAX_PACK_BYTES) std::abort();
  } else {
    auto url = validate_pack_url(std::get<LinkUrl>(*link).url, "phrases.murmex.app");
    if (url && url->host != "phrases.murmex.app") std::abort();
  }
  auto decoded = decode_pack_param(text);
  (void)decoded;
  return 0;
}
