// Feeds arbitrary bytes to the tokens.txt reader of the ONNX engines.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engines/decode/tokens.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const murmex::engines::TokenMap map = murmex::engines::parse_tokens_map(text);
  // Every entry comes from one line of the input: never more entries than lines,
  // never a text longer than the input or spanning a line break.
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n';
  if (map.size() > lines) __builtin_trap();
  for (const auto& [id, token] : map) {
    (void)id;
    if (token.size() >= size || token.find('\n') != std::string::npos) __builtin_trap();
  }
  return 0;
}
