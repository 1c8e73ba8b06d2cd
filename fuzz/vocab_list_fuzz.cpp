// Feeds arbitrary bytes to the vocab.txt reader of the ONNX engines.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engines/decode/tokens.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto vocab = murmex::engines::parse_vocab_list(text);
  if (vocab.ok()) {
    // The list is sized by an id that was bounded, and the blank is one of its ids.
    if (vocab->tokens.empty() || vocab->tokens.size() > murmex::engines::kMaxVocabId + 1) __builtin_trap();
    if (vocab->blank_id && *vocab->blank_id >= vocab->tokens.size()) __builtin_trap();
    // Texts come from single lines and only shrink (the word marker becomes one space).
    for (const std::string& token : vocab->tokens)
      if (token.find('\n') != std::string::npos || token.size() > size) __builtin_trap();
  } else if (vocab.error().kind() != murmex::engines::EngineError::Kind::Config) {
    __builtin_trap();
  }
  return 0;
}
