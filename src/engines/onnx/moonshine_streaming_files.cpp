#include "engines/onnx/moonshine_streaming_files.h"

#include <array>
#include <limits>
#include <optional>

#include "common/unicode.h"
#include "engines/decode/sentencepiece.h"
#include "engines/decode/tokens.h"
#include "engines/model_files.h"
#include "engines/model_json.h"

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

// Reads the integers of the root object's members; nested values are skipped.
// A repeated key counts with its last value, as when the object is read whole.
class ConfigVisitor : public JsonVisitor {
 public:
  void scalar(const JsonScalar& value) override {
    if (depth_ != 1 || key_ == nullptr) return;
    std::optional<std::uint64_t> integer;
    if (value.kind == JsonScalar::Kind::Unsigned &&
        value.unsigned_value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      integer = value.unsigned_value;
    } else if (value.kind == JsonScalar::Kind::Signed) {
      integer = static_cast<std::uint64_t>(value.signed_value);
    }
    values_[index_of(key_)] = integer;
    key_ = nullptr;
  }
  bool begin_object() override {
    if (depth_ == 0) {
      depth_ = 1;
      return true;
    }
    clear_key();  // a member whose value is an object counts as missing
    return false;
  }
  void key(std::string_view name) override {
    key_ = nullptr;
    for (const ConfigKey& k : kConfigKeys)
      if (k.name == name) key_ = &k;
  }
  void end_object() override { depth_ = 2; }  // the root is done
  bool begin_array() override {
    clear_key();
    return false;
  }
  void end_array() override {}

  StreamingConfig finish() const {
    StreamingConfig config;
    for (std::size_t i = 0; i < kConfigKeys.size(); ++i)
      if (values_[i]) config.*kConfigKeys[i].member = *values_[i];
    if (config.max_seq_len == 0) config.max_seq_len = StreamingConfig{}.max_seq_len;
    return config;
  }

 private:
  static std::size_t index_of(const ConfigKey* key) { return static_cast<std::size_t>(key - kConfigKeys.data()); }
  void clear_key() {
    if (depth_ == 1 && key_ != nullptr) values_[index_of(key_)].reset();
    key_ = nullptr;
  }

  int depth_ = 0;  // 0 before the root, 1 inside it, 2 after it
  const ConfigKey* key_ = nullptr;
  std::array<std::optional<std::uint64_t>, kConfigKeys.size()> values_{};
};

}  // namespace

EngineResult<StreamingConfig> parse_streaming_config(std::string_view text) {
  ConfigVisitor visitor;
  if (std::optional<std::string> error = walk_json(text, visitor)) return EngineError::config(std::move(*error));
  const StreamingConfig config = visitor.finish();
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
