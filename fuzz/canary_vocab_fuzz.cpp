// Feeds arbitrary bytes to the vocab.txt reader of the Canary engine.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engines/decode/tokens.h"
#include "engines/onnx/canary_vocab.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto vocab = murmex::engines::parse_canary_vocab(text);
  if (!vocab.ok()) {
    if (vocab.error().kind() != murmex::engines::EngineError::Kind::Config) __builtin_trap();
    return 0;
  }
  // The end token is in the vocabulary with the id read for it.
  const auto eos = vocab->token_to_id.find("<|endoftext|>");
  if (eos == vocab->token_to_id.end() || eos->second != vocab->eos_id) __builtin_trap();
  if (vocab->token_to_id.size() > murmex::engines::kMaxVocabId + 1) __builtin_trap();
  // Both maps agree on their last entries: every id's text maps back to some id.
  for (const auto& [id, token] : vocab->id_to_token) {
    (void)id;
    if (!vocab->token_to_id.contains(token) || token.find('\n') != std::string::npos || token.size() >= size)
      __builtin_trap();
  }
  return 0;
}
