// Feeds arbitrary bytes to the tokenizer.bin reader of the Moonshine streaming
// engine: every entry must be the bytes that follow its own length prefix, in
// file order, and nothing may be read past the end.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engines/decode/tokens.h"
#include "engines/onnx/moonshine_streaming_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto tokens = murmex::engines::parse_streaming_tokenizer(bytes);
  if (!tokens.ok()) {
    if (tokens.error().kind() != murmex::engines::EngineError::Kind::Config) __builtin_trap();
    return 0;
  }
  if (tokens->empty() || tokens->size() > murmex::engines::kMaxVocabId + 1) __builtin_trap();
  std::size_t pos = 0;
  for (const std::string& token : *tokens) {
    if (pos >= size) __builtin_trap();
    const std::size_t prefix = data[pos] < 128 ? 1 : 2;
    if (pos + prefix + token.size() > size) __builtin_trap();
    if (bytes.substr(pos + prefix, token.size()) != token) __builtin_trap();
    pos += prefix + token.size();
  }
  // What is left cannot hold a whole entry.
  if (pos < size) {
    const std::size_t b0 = data[pos];
    if (b0 < 128 && pos + 1 + b0 <= size) __builtin_trap();
    if (b0 >= 128 && pos + 1 < size && pos + 2 + data[pos + 1] * 128 + (b0 - 128) <= size) __builtin_trap();
  }
  return 0;
}
