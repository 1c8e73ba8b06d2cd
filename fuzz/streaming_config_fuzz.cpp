// Feeds arbitrary bytes to the streaming_config.json reader of the Moonshine
// streaming engine and checks its result against the same rules applied to the
// document read whole.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/unicode.h"
#include "engines/onnx/moonshine_streaming_files.h"

namespace {

using Json = nlohmann::json;
using murmex::engines::StreamingConfig;

void read(const Json& root, const char* key, std::uint64_t& out) {
  if (!root.is_object() || !root.contains(key)) return;
  const Json& value = root[key];
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      out = value.get<std::uint64_t>();
  } else if (value.is_number_integer()) {
    out = static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto config = murmex::engines::parse_streaming_config(text);
  if (!config.ok()) {
    const auto& error = config.error();
    if (error.kind() != murmex::engines::EngineError::Kind::Config) __builtin_trap();
    if (error.message().size() > 300 || !murmex::unicode::is_valid_utf8(error.message())) __builtin_trap();
  }

  const Json root = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  // A number beyond the range of a double is refused, where nlohmann reads an infinity.
  if (!config.ok() && config.error().message().ends_with("syntax error - number out of range")) return 0;
  if (root.is_discarded()) {
    if (config.ok()) __builtin_trap();
    return 0;
  }
  StreamingConfig expected;
  read(root, "max_seq_len", expected.max_seq_len);
  if (expected.max_seq_len == 0) expected.max_seq_len = 448;
  read(root, "encoder_dim", expected.encoder_dim);
  read(root, "decoder_dim", expected.decoder_dim);
  read(root, "depth", expected.depth);
  read(root, "nheads", expected.nheads);
  read(root, "head_dim", expected.head_dim);
  read(root, "vocab_size", expected.vocab_size);
  read(root, "bos_id", expected.bos_id);
  read(root, "eos_id", expected.eos_id);
  read(root, "d_model_frontend", expected.d_model_frontend);
  read(root, "c1", expected.c1);
  const std::uint64_t limit = murmex::engines::kMaxStreamingDimension;
  const bool valid = expected.depth > 0 && expected.decoder_dim > 0 && expected.vocab_size > 0 &&
                     expected.encoder_dim <= limit && expected.decoder_dim <= limit && expected.depth <= limit &&
                     expected.nheads <= limit && expected.head_dim <= limit && expected.vocab_size <= limit &&
                     expected.d_model_frontend <= limit && expected.c1 <= limit;
  if (valid != config.ok()) __builtin_trap();
  if (!valid) return 0;
  const StreamingConfig& got = *config;
  if (got.max_seq_len != expected.max_seq_len || got.encoder_dim != expected.encoder_dim ||
      got.decoder_dim != expected.decoder_dim || got.depth != expected.depth || got.nheads != expected.nheads ||
      got.head_dim != expected.head_dim || got.vocab_size != expected.vocab_size || got.bos_id != expected.bos_id ||
      got.eos_id != expected.eos_id || got.d_model_frontend != expected.d_model_frontend || got.c1 != expected.c1) {
    __builtin_trap();
  }
  return 0;
}
