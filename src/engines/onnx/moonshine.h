// The Moonshine engine: an encoder run once over 0.1 to 64 s of audio, then a
// merged decoder (one graph with and without key/value cache, chosen by a
// boolean input) run once per generated token, greedily, until the end token,
// the repeat guard or a budget of six tokens per second of audio; the ids
// become text through the vocabulary of the model's tokenizer.json.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "engines/engine_error.h"
#include "engines/onnx/moonshine_tokenizer.h"
#include "engines/onnx/session.h"

namespace murmex::engines {

struct MoonshineModel {
  InferenceSession encoder;
  InferenceSession decoder;
  MoonshineTokenizer tokenizer;
  std::vector<std::string> encoder_input_names;
  std::vector<std::string> decoder_input_names;
};

// The supported model's fixed geometry and decoding constants.
inline constexpr std::size_t kMoonshineMinSamples = 1600;      // 0.1 s
inline constexpr std::size_t kMoonshineMaxSamples = 1024000;   // 64 s
inline constexpr float kMoonshineTokensPerSecond = 6.0f;
inline constexpr int kMoonshineLayers = 8;
inline constexpr std::int64_t kMoonshineHeads = 8;
inline constexpr std::int64_t kMoonshineHeadSize = 52;
inline constexpr std::int64_t kMoonshineStartToken = 1;
inline constexpr std::int64_t kMoonshineEndToken = 2;

EngineResult<MoonshineModel> load_moonshine(const std::filesystem::path& model_dir);

// The token budget ceil(6 x seconds), then generation and text. Tokens reach
// the log only with `log_content`.
EngineResult<std::string> moonshine_transcribe(const MoonshineModel& model, std::span<const float> samples,
                                               bool log_content = false);

// The start token followed by every accepted token (never the end token).
EngineResult<std::vector<std::int64_t>> moonshine_generate(const MoonshineModel& model, std::span<const float> samples,
                                                           std::uint64_t max_tokens, bool log_content = false);

// Special ids and ids without a piece are left out; byte tokens become bytes,
// word markers spaces; one leading space is removed.
std::string moonshine_tokens_to_text(const MoonshineTokenizer& tokenizer, std::span<const std::int64_t> ids);

}  // namespace murmex::engines
