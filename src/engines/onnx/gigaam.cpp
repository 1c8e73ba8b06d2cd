#include "engines/onnx/gigaam.h"

#include <array>
#include <utility>

#include "common/log.h"
#include "common/utf8_path.h"
#include "engines/decode/ctc.h"
#include "engines/decode/sentencepiece.h"
#include "engines/decode/tokens.h"
#include "engines/model_files.h"
#include "engines/onnx/engine_tensors.h"
#include "engines/onnx/ort_session.h"

namespace murmex::engines {
namespace {

constexpr const char* kGigaamLogTarget = "murmex_engines::onnx::gigaam";

}  // namespace

EngineResult<GigaAMModel> load_gigaam(const std::filesystem::path& model_dir) {
  const std::filesystem::path model_path = resolve_model_file(model_dir, "model", Quantization::Int8);
  const std::filesystem::path vocab_path = model_dir / "vocab.txt";
  MURMEX_ENGINE_CHECK(require_files({model_path, vocab_path}));
  LOG_INFO(kGigaamLogTarget, "Loading GigaAM model from {}...", utf8_path(model_path));
  MURMEX_ENGINE_TRY(InferenceSession session, create_onnx_session(model_path));
  MURMEX_ENGINE_TRY(VocabList vocab, load_vocab_list(vocab_path));
  const auto blank_id = vocab.blank_id.value_or(static_cast<std::uint32_t>(vocab.tokens.size()));
  LOG_INFO(kGigaamLogTarget, "Loaded vocabulary with {} tokens, blank_idx={}", vocab.tokens.size(), blank_id);
  return GigaAMModel{std::move(session), std::move(vocab.tokens), gigaam_mel_config(), blank_id};
}

EngineResult<TranscriptionResult> gigaam_transcribe(const GigaAMModel& model, std::span<const float> samples) {
  if (samples.size() < model.mel_config.window_length) return TranscriptionResult{};
  const FeatureMatrix mel = compute_mel_features(samples, model.mel_config);
  const std::size_t frames = mel.rows;
  const std::size_t bands = mel.cols;
  LOG_DEBUG(kGigaamLogTarget, "Mel spectrogram shape: [{}, {}]", frames, bands);

  // [1, bands, frames]: one row per band.
  std::vector<float> features(bands * frames);
  for (std::size_t t = 0; t < frames; ++t)
    for (std::size_t m = 0; m < bands; ++m) features[m * frames + t] = mel.values[t * bands + m];
  std::array<std::int64_t, 1> lengths{static_cast<std::int64_t>(frames)};
  const std::array<std::int64_t, 3> features_shape{1, static_cast<std::int64_t>(bands), static_cast<std::int64_t>(frames)};
  const std::array<std::int64_t, 1> lengths_shape{1};

  if (model.session.outputs().empty()) return EngineError::inference("Model has no outputs");
  SessionRunner runner(model.session, {"features", "feature_lengths"}, {model.session.outputs().front().name});
  std::array<Ort::Value, 2> inputs{tensor_over<float>(features, features_shape),
                                   tensor_over<std::int64_t>(lengths, lengths_shape)};
  MURMEX_ENGINE_CHECK(runner.run(inputs));
  MURMEX_ENGINE_TRY(const TensorData<float> scores, tensor_data<float>(*runner.output(0), model.session.outputs().front().name));
  if (scores.rank() != 3 || scores.dim(0) == 0) return incompatible_shapes();
  LOG_DEBUG(kGigaamLogTarget, "Log probs shape: {}", shape_text(scores.shape));

  const CtcResult decoded =
      ctc_greedy_decode(LogitsView::row_major(scores.data, scores.dim(1), scores.dim(2)), scores.dim(1), model.blank_id);
  const std::vector<std::string_view> pieces = ids_to_pieces(decoded.ids, model.vocab);
  return TranscriptionResult{pieces_to_text(pieces), std::nullopt};
}

}  // namespace murmex::engines
