// Feeds arbitrary bytes to the readers of SenseVoice model metadata (integer
// and float-list values) and to the base64 decoding of Nano token texts.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engines/onnx/sense_voice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  namespace engines = murmex::engines;
  if (auto value = engines::parse_metadata_i32("key", text); !value.ok()) {
    if (value.error().kind() != engines::EngineError::Kind::Config) __builtin_trap();
  }
  if (auto values = engines::parse_metadata_floats("key", text); values.ok()) {
    // One value per comma-separated piece.
    std::size_t pieces = 1;
    for (char c : text) pieces += c == ',';
    if (values->size() != pieces) __builtin_trap();
  } else if (values.error().kind() != engines::EngineError::Kind::Config) {
    __builtin_trap();
  }
  engines::TokenMap tokens{{0, text}};
  engines::decode_base64_tokens(tokens);
  // Decoding never grows a text.
  if (tokens.at(0).size() > text.size()) __builtin_trap();
  return 0;
}
