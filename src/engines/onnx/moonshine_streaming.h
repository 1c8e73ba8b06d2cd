// The Moonshine streaming engine: five components (an audio frontend that
// consumes the samples in chunks and hands back its own state, an encoder, an
// adapter, a cross-attention key/value projector and a decoder with a growing
// self-attention cache), a configuration and a token table. A run feeds every
// chunk through the frontend, runs the next three components once over all
// frames, then decodes greedily.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "engines/engine_error.h"
#include "engines/onnx/moonshine_streaming_files.h"
#include "engines/onnx/session.h"

namespace murmex::engines {

struct MoonshineStreamingModel {
  InferenceSession frontend;
  InferenceSession encoder;
  InferenceSession adapter;
  InferenceSession cross_kv;
  InferenceSession decoder_kv;
  StreamingTokens tokens;
  StreamingConfig config;
};

// Samples per frontend run, and the samples the frontend carries between runs.
inline constexpr std::size_t kStreamingChunkSamples = 1280;
inline constexpr std::size_t kStreamingSampleBuffer = 79;
inline constexpr float kStreamingTokensPerSecond = 6.5f;

EngineResult<MoonshineStreamingModel> load_moonshine_streaming(const std::filesystem::path& model_dir);

// "{name}.ort", else "{name}.onnx", in `model_dir`; `ModelNotFound` naming the
// ".ort" path when neither exists.
EngineResult<InferenceSession> load_streaming_component(const std::filesystem::path& model_dir, std::string_view name);

// The token ids of the whole buffer, without bos_id and eos_id; possibly none.
// Tokens reach the log only with `log_content`.
EngineResult<std::vector<std::int64_t>> moonshine_streaming_transcribe(const MoonshineStreamingModel& model,
                                                                       std::span<const float> samples,
                                                                       bool log_content = false);

}  // namespace murmex::engines
