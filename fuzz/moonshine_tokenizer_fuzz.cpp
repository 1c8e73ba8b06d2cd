// Feeds arbitrary bytes to the tokenizer.json reader of the Moonshine engine and
// checks its result against the same rules applied to the document read whole.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/unicode.h"
#include "engines/decode/tokens.h"
#include "engines/onnx/moonshine_tokenizer.h"

namespace {

using Json = nlohmann::json;

bool is_id(const Json& value) {
  return (value.is_number_unsigned() && value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) ||
         (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() == 0);
}

std::uint32_t id_of(const Json& value) {
  return value.is_number_unsigned() ? static_cast<std::uint32_t>(value.get<std::uint64_t>()) : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tokenizer = murmex::engines::parse_moonshine_tokenizer(text);
  if (!tokenizer.ok()) {
    const auto& error = tokenizer.error();
    if (error.kind() != murmex::engines::EngineError::Kind::Config) __builtin_trap();
    if (error.message().size() > 300 || !murmex::unicode::is_valid_utf8(error.message())) __builtin_trap();
  }

  // The same document read whole (a repeated key keeps its last value).
  const Json document = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  // A number beyond the range of a double is refused, where nlohmann reads an infinity.
  if (!tokenizer.ok() && tokenizer.error().message().ends_with("syntax error - number out of range")) return 0;
  if (document.is_discarded()) {
    if (tokenizer.ok()) __builtin_trap();  // the stream reader accepted a document the whole reader refused
    return 0;
  }
  std::map<std::string, std::uint32_t> named;
  if (document.is_object() && document.contains("model") && document["model"].is_object() &&
      document["model"].contains("vocab") && document["model"]["vocab"].is_object()) {
    for (const auto& [name, value] : document["model"]["vocab"].items())
      if (is_id(value)) named[name] = id_of(value);
  }
  if (named.size() > murmex::engines::kMaxVocabId + 1) return 0;  // refused for its size
  std::unordered_map<std::uint32_t, std::string> vocab;
  for (const auto& [name, id] : named) vocab[id] = name;
  std::vector<std::uint32_t> special;
  if (document.is_object() && document.contains("added_tokens") && document["added_tokens"].is_array()) {
    for (const Json& element : document["added_tokens"]) {
      if (!element.is_object() || !element.contains("special") || !element.contains("id")) continue;
      if (element["special"] == true && is_id(element["id"])) special.push_back(id_of(element["id"]));
    }
  }
  if (vocab.empty()) {
    if (tokenizer.ok()) __builtin_trap();
    return 0;
  }
  if (!tokenizer.ok() || tokenizer->vocab != vocab || tokenizer->special_ids != special) __builtin_trap();
  return 0;
}
