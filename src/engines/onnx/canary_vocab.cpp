#include "engines/onnx/canary_vocab.h"

#include <variant>

#include "common/log.h"
#include "common/number_parse.h"
#include "common/unicode.h"
#include "common/utf8_path.h"
#include "engines/decode/tokens.h"
#include "engines/model_files.h"

namespace murmex::engines {
namespace {

constexpr const char* kCanaryVocabLogTarget = "murmex_engines::onnx::canary::vocab";

}  // namespace

EngineResult<CanaryVocab> parse_canary_vocab(std::string_view text) {
  CanaryVocab vocab;
  std::size_t number = 0;
  std::size_t entries = 0;
  for (std::string_view raw : split_lines(text)) {
    ++number;
    const std::string_view line = unicode::trim(raw);
    if (line.empty()) continue;
    const std::size_t space = line.rfind(' ');
    if (space == std::string_view::npos) {
      return EngineError::config("Invalid vocab line {}: missing space separator", number);
    }
    const Parsed<std::int64_t> id = parse_i64(line.substr(space + 1));
    if (!id) {
      return EngineError::config("Invalid token ID on line {}: {}", number, parse_failure_text(id.error()));
    }
    std::string token(line.substr(0, space));
    // Short lines would otherwise let a large file become tens of millions of entries.
    if (++entries > kMaxVocabId + 1) {
      return EngineError::config("Vocabulary has more than {} tokens", kMaxVocabId + 1);
    }
    const std::int64_t value = *id;
    vocab.id_to_token.insert_or_assign(value, token);
    vocab.token_to_id.insert_or_assign(std::move(token), value);
  }
  const auto eos = vocab.token_to_id.find("<|endoftext|>");
  if (eos == vocab.token_to_id.end()) return EngineError::config("Vocabulary missing required <|endoftext|> token");
  vocab.eos_id = eos->second;
  return vocab;
}

EngineResult<CanaryVocab> read_canary_vocab(const std::filesystem::path& path) {
  auto text = read_model_text(path);
  if (!text) return EngineError::config("Failed to read vocab file: {}", text.error().text());
  MURMEX_ENGINE_TRY(CanaryVocab vocab, parse_canary_vocab(*text));
  LOG_INFO(kCanaryVocabLogTarget, "Loaded vocabulary with {} tokens from {}", vocab.token_to_id.size(),
           utf8_path(path));
  return vocab;
}

}  // namespace murmex::engines
