#include "engines/onnx/moonshine_streaming_files.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include "common/unicode.h"
#include "engines/decode/sentencepiece.h"
#include "engines/decode/tokens.h"
#include "engines/model_files.h"

namespace murmex::engines {
namespace {

struct ConfigKey {
  std::string_view name;
  std::uint64_t StreamingConfig::*member;
  bool dimension;  // sizes something, so bounded by kMaxStreamingDimension
};

constexpr std::array<ConfigKey, 11> kConfigKeys{{
    {"max_seq_len", &StreamingConfig::max_seq_len, false},
    {"encoder_dim", &StreamingConfig::encoder_dim, true},
    {"decoder_dim", &StreamingConfig::decoder_dim, true},
    {"depth", &StreamingConfig::depth, true},
    {"nheads", &StreamingConfig::nheads, true},
    {"head_dim", &StreamingConfig::head_dim, true},
    {"vocab_size", &StreamingConfig::vocab_size, true},
    {"bos_id", &StreamingConfig::bos_id, false},
    {"eos_id", &StreamingConfig::eos_id, false},
    {"d_model_frontend", &StreamingConfig::d_model_frontend, true},
    {"c1", &StreamingConfig::c1, true},
}};

// The integers of the root object's members; anything else a known key holds
// counts as missing, and other members are passed over. A repeated key counts
// with its last value, as when the object is read whole.
using ConfigValues = std::array<std::optional<std::uint64_t>, kConfigKeys.size()>;

Status read_config(json::Source& source, ConfigValues& values) {
  Result<json::Kind> root = source.peek();
  if (!root) return std::move(root).take_error();
  if (*root != json::Kind::Object) return source.skip();  // no members: every value missing
  if (Status s = source.enter_object(); !s) return s;
  std::string key;
  while (true) {
    key.clear();
    Result<json::Source::Next> next = source.next_member(key);
    if (!next) return std::move(next).take_error();
    if (*next == json::Source::Next::End) return {};
    const auto known = std::find_if(kConfigKeys.begin(), kConfigKeys.end(), [&](const ConfigKey& k) { return k.name == key; });
    Result<json::Kind> kind = source.peek();
    if (!kind) return std::move(kind).take_error();
    if (known == kConfigKeys.end() || *kind == json::Kind::Object || *kind == json::Kind::Array) {
      if (known != kConfigKeys.end()) values[static_cast<std::size_t>(known - kConfigKeys.begin())].reset();
      if (Status s = source.skip(); !s) return s;
      continue;
    }
    json::Scalar value;
    if (Status s = source.take(value); !s) return s;
    std::optional<std::uint64_t> integer;
    if (value.kind == json::Kind::Unsigned &&
        value.unsigned_value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      integer = value.unsigned_value;
    } else if (value.kind == json::Kind::Negative) {
      integer = static_cast<std::uint64_t>(value.negative_value);
    }
    values[static_cast<std::size_t>(known - kConfigKeys.begin())] = integer;
  }
}

}  // namespace

EngineResult<StreamingConfig> parse_streaming_config(std::string_view text) {
  ConfigValues values{};
  MURMEX_ENGINE_CHECK(read_model_json(text, [&](json::Source& source) { return read_config(source, values); }));
  StreamingConfig config;
  for (std::size_t i = 0; i < kConfigKeys.size(); ++i)
    if (values[i]) config.*kConfigKeys[i].member = *values[i];
  if (config.max_seq_len == 0) config.max_seq_len = StreamingConfig{}.max_seq_len;
  if (config.depth == 0 || config.decoder_dim == 0 || config.vocab_size == 0) {
    return EngineError::config("Invalid streaming config: depth, decoder_dim, and vocab_size must be > 0");
  }
  for (const ConfigKey& key : kConfigKeys) {
    if (key.dimension && config.*key.member > kMaxStreamingDimension) {
      return EngineError::config("Invalid streaming config: {} is {}, above the limit of {}", key.name,
                                 config.*key.member, kMaxStreamingDimension);
    }
  }
  return config;
}

EngineResult<StreamingConfig> load_streaming_config(const std::filesystem::path& model_dir) {
  const std::filesystem::path path = model_dir / "streaming_config.json";
  MURMEX_ENGINE_CHECK(require_files({path}));
  MURMEX_ENGINE_TRY(const std::string text, read_model_text(path));
  return parse_streaming_config(text);
}

EngineResult<StreamingTokens> parse_streaming_tokenizer(std::string_view bytes) {
  StreamingTokens tokens;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const auto b0 = static_cast<unsigned char>(bytes[pos]);
    std::size_t length = b0;
    std::size_t prefix = 1;
    if (b0 >= 128) {
      if (pos + 1 >= bytes.size()) break;  // the second prefix byte is cut off
      length = static_cast<std::size_t>(static_cast<unsigned char>(bytes[pos + 1])) * 128 + (b0 - 128);
      prefix = 2;
    }
    if (bytes.size() - pos - prefix < length) break;  // the entry is cut off
    // Empty entries take one byte each: without a cap a file of zeros would
    // become tens of millions of strings.
    if (tokens.size() > kMaxVocabId) {
      return EngineError::config("tokenizer.bin holds more than {} tokens", kMaxVocabId + 1);
    }
    tokens.emplace_back(bytes.substr(pos + prefix, length));
    pos += prefix + length;
  }
  if (tokens.empty()) return EngineError::config("No tokens found in tokenizer.bin");
  return tokens;
}

EngineResult<StreamingTokens> load_streaming_tokenizer(const std::filesystem::path& model_dir) {
  const std::filesystem::path path = model_dir / "tokenizer.bin";
  MURMEX_ENGINE_CHECK(require_files({path}));
  MURMEX_ENGINE_TRY(const std::string bytes, read_model_file(path));
  return parse_streaming_tokenizer(bytes);
}

std::string moonshine_streaming_text(const StreamingTokens& tokens, std::span<const std::int64_t> ids) {
  std::string bytes;
  for (std::int64_t id : ids) {
    if (id < 0 || static_cast<std::uint64_t>(id) >= tokens.size()) continue;
    const std::string& entry = tokens[static_cast<std::size_t>(id)];
    if (entry.empty()) continue;
    if (entry.size() >= 3 && entry.front() == '<' && entry.back() == '>') continue;
    bytes += entry;
  }
  const std::string text = replace_word_marker(unicode::decode_utf8_lossy(bytes));
  return std::string(unicode::trim(text));
}

}  // namespace murmex::engines
