// Feeds arbitrary bytes to the phrase-pack validator: it must never crash,
// refusals carry one of its two codes, reading faults say where the reader
// stopped, and an accepted pack keeps the rules' bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "phrases/pack_format.h"

using namespace murmex::phrases;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto result = validate_phrase_pack(text);
  if (!result) {
    const ImportError* error = &result.error();
    if (error->code != ImportErrorCode::BadPack && error->code != ImportErrorCode::TooLarge) std::abort();
    if (error->detail.rfind("not a phrase pack (", 0) == 0 && error->detail.find(" at line ") == std::string::npos)
      std::abort();
    return 0;
  }
  const auto& pack = *result;
  if (pack.phrases.empty() || pack.phrases.size() > 500) std::abort();
  for (const auto& phrase : pack.phrases) {
    if (phrase.revision == 0 || !is_valid_phrase_key(phrase.key) || phrase.aliases.size() > 20) std::abort();
    if (phrase.expansion.find('\r') != std::string::npos) std::abort();
  }
  return 0;
}
