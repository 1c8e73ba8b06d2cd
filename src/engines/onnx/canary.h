// The Canary engine: an attention encoder-decoder model in three graphs (the
// "nemo128.onnx" feature preprocessor, an encoder, and a decoder run once per
// generated token with a cache of its own hidden states), primed with a
// nine-token prompt that names the source and target language; greedy
// decoding until the end token, the repeat guard or the step budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engines/engine_error.h"
#include "engines/onnx/canary_vocab.h"
#include "engines/onnx/session.h"
#include "engines/transcription_result.h"

namespace murmex::engines {

enum class CanaryVariant { Flash, V2 };
// "Flash", "V2".
std::string_view canary_variant_name(CanaryVariant variant);

struct CanaryModel {
  InferenceSession preprocessor;
  InferenceSession encoder;
  InferenceSession decoder;
  CanaryVocab vocab;
  CanaryVariant variant = CanaryVariant::Flash;
};

// Tokens in a decoding, the prompt included.
inline constexpr std::size_t kCanaryStepBudget = 1024;
// From this many vocabulary entries on, a model is the larger V2, which is asked
// for inverse text normalisation.
inline constexpr std::size_t kCanaryV2VocabSize = 10000;

EngineResult<CanaryModel> load_canary(const std::filesystem::path& model_dir);

// `language` is a code such as "en", or "auto" (taken as English); with
// `translate` the target language is English. The transcript is user text: it
// and the predicted tokens reach the log only when `log_content` is set; the
// transcript is otherwise logged in its redacted form.
EngineResult<TranscriptionResult> canary_transcribe(const CanaryModel& model, std::span<const float> samples,
                                                    std::string_view language, bool translate,
                                                    bool log_content = false);

// The nine prompt ids; a text missing from the vocabulary is `Config`
// "Prompt token not found in vocabulary: {}".
EngineResult<std::vector<std::int64_t>> build_canary_prompt(const CanaryVocab& vocab, std::string_view source,
                                                            std::string_view target, bool punctuation,
                                                            bool normalisation);

}  // namespace murmex::engines
