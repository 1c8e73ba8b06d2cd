#include "engines/onnx/canary.h"

#include <array>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "common/clock.h"
#include "common/log.h"
#include "common/number_format.h"
#include "common/unicode.h"
#include "common/utf8_path.h"
#include "engines/decode/greedy.h"
#include "engines/decode/sentencepiece.h"
#include "engines/model_files.h"
#include "engines/onnx/decoder_steps.h"
#include "engines/onnx/engine_tensors.h"
#include "engines/onnx/ort_session.h"

namespace murmex::engines {
namespace {

constexpr const char* kCanaryLogTarget = "murmex_engines::onnx::canary";
constexpr const char* kDecoderTarget = "murmex_engines::onnx::canary::decoder";

std::string elapsed_since(Clock::TimePoint start) {
  return format_duration_fixed(system_clock()->now() - start, 2);
}

EngineResult<InferenceSession> load_session(const char* what, const std::filesystem::path& path) {
  LOG_INFO(kCanaryLogTarget, "Loading Canary {} from {}...", what, utf8_path(path));
  return create_onnx_session(path);
}

// The decoder's cache geometry: layers and hidden size of "decoder_mems", which
// the graph must declare as fixed.
struct CacheGeometry {
  std::int64_t layers = 0;
  std::int64_t hidden = 0;
};

EngineResult<CacheGeometry> cache_geometry(const InferenceSession& decoder) {
  const ValueInfo* mems = decoder.find_input("decoder_mems");
  if (mems == nullptr) return EngineError::inference("Decoder model missing 'decoder_mems' input");
  if (!mems->is_tensor) return EngineError::inference("decoder_mems input is not a tensor: {}", mems->description);
  if (mems->shape.size() != 4) return EngineError::inference("Expected 4D decoder_mems, got {}D", mems->shape.size());
  const CacheGeometry geometry{mems->shape[0], mems->shape[3]};
  if (geometry.layers <= 0 || geometry.hidden <= 0) {
    return EngineError::inference("decoder_mems has dynamic num_layers ({}) or hidden_dim ({}); expected fixed",
                                  geometry.layers, geometry.hidden);
  }
  LOG_DEBUG(kDecoderTarget, "Decoder cache dimensions: num_layers={}, hidden_dim={}", geometry.layers, geometry.hidden);
  return geometry;
}

// Every id of the token list (the prompt's too) with a text that is no special
// token "<|...|>", word markers as spaces, trimmed.
std::string tokens_to_text(const CanaryVocab& vocab, std::span<const std::int64_t> ids) {
  std::string text;
  for (std::int64_t id : ids) {
    const auto found = vocab.id_to_token.find(id);
    if (found == vocab.id_to_token.end()) continue;
    const std::string& piece = found->second;
    if (piece.size() > 1 && piece.starts_with("<|")) continue;
    text += replace_word_marker(piece);
  }
  return std::string(unicode::trim(text));
}

// Greedy decoding from the prompt: the whole prompt at the first step, then the
// last accepted token, each step with the cache the previous one handed back.
// The predicted tokens spell the transcript: they are logged only with `log_content`.
EngineResult<std::string> canary_greedy_decode(const InferenceSession& decoder, Ort::Value encoder_embeddings,
                                               Ort::Value encoder_mask, std::span<const std::int64_t> prompt,
                                               const CanaryVocab& vocab, std::size_t budget, bool log_content) {
  MURMEX_ENGINE_TRY(const CacheGeometry geometry, cache_geometry(decoder));
  const std::array<std::int64_t, 4> empty_cache{geometry.layers, 1, 0, geometry.hidden};
  const std::size_t max_steps = budget > prompt.size() ? budget - prompt.size() : 0;
  LOG_DEBUG(kDecoderTarget, "Starting autoregressive decode with {} prompt tokens, max_steps={}", prompt.size(),
            max_steps);

  std::vector<std::int64_t> tokens(prompt.begin(), prompt.end());
  SessionRunner runner(decoder, {"input_ids", "encoder_embeddings", "encoder_mask", "decoder_mems"},
                       {"logits", "decoder_hidden_states"});
  std::array<Ort::Value, 4> inputs{Ort::Value(nullptr), std::move(encoder_embeddings), std::move(encoder_mask),
                                   empty_float_tensor(empty_cache)};
  RepeatGuard guard(log_content);
  std::optional<std::size_t> stopped_at;
  std::array<std::int64_t, 1> last{0};
  for (std::size_t step = 0; step < max_steps; ++step) {
    if (step == 0) {
      const std::array<std::int64_t, 2> shape{1, static_cast<std::int64_t>(tokens.size())};
      inputs[0] = tensor_over<std::int64_t>(tokens, shape);
    } else {
      last[0] = tokens.back();
      const std::array<std::int64_t, 2> shape{1, 1};
      inputs[0] = tensor_over<std::int64_t>(last, shape);
    }
    MURMEX_ENGINE_CHECK(runner.run(inputs));
    if (runner.output(0) == nullptr) return EngineError::inference("Missing logits output");
    auto logits = tensor_data<float>(*runner.output(0), "logits");
    if (!logits) return EngineError::inference("Failed to extract logits: {}", logits.error().text());
    MURMEX_ENGINE_TRY(const std::span<const float> scores, last_position_scores(*logits));
    const std::optional<std::int64_t> next = next_greedy_token(scores, vocab.eos_id, guard);
    if (!next) {
      stopped_at = step;
      break;
    }
    if (log_content) LOG_DEBUG(kDecoderTarget, "Step {}: predicted token ID {}", step, *next);
    tokens.push_back(*next);
    if (runner.output(1) == nullptr) return EngineError::inference("Missing decoder_hidden_states output");
    inputs[3] = std::move(*runner.output(1));
  }
  if (stopped_at) LOG_DEBUG(kDecoderTarget, "Decode stopped at step {}", *stopped_at);
  return tokens_to_text(vocab, tokens);
}

}  // namespace

std::string_view canary_variant_name(CanaryVariant variant) {
  return variant == CanaryVariant::V2 ? "V2" : "Flash";
}

EngineResult<CanaryModel> load_canary(const std::filesystem::path& model_dir) {
  if (!path_exists(model_dir)) return EngineError::model_not_found(model_dir);
  const Clock::TimePoint start = system_clock()->now();
  MURMEX_ENGINE_TRY(InferenceSession preprocessor, load_session("preprocessor", model_dir / "nemo128.onnx"));
  MURMEX_ENGINE_TRY(InferenceSession encoder,
                    load_session("encoder", resolve_model_file(model_dir, "encoder-model", Quantization::Int8)));
  MURMEX_ENGINE_TRY(InferenceSession decoder,
                    load_session("decoder", resolve_model_file(model_dir, "decoder-model", Quantization::Int8)));
  MURMEX_ENGINE_TRY(CanaryVocab vocab, read_canary_vocab(model_dir / "vocab.txt"));
  const CanaryVariant variant =
      vocab.token_to_id.size() >= kCanaryV2VocabSize ? CanaryVariant::V2 : CanaryVariant::Flash;
  LOG_INFO(kCanaryLogTarget, "Canary model loaded in {} (variant: {}, vocab: {} tokens)", elapsed_since(start),
           canary_variant_name(variant), vocab.token_to_id.size());
  return CanaryModel{std::move(preprocessor), std::move(encoder), std::move(decoder), std::move(vocab), variant};
}

EngineResult<std::vector<std::int64_t>> build_canary_prompt(const CanaryVocab& vocab, std::string_view source,
                                                            std::string_view target, bool punctuation,
                                                            bool normalisation) {
  const std::array<std::string, 9> texts{
      "<|startofcontext|>",
      "<|startoftranscript|>",
      "<|emo:undefined|>",
      fmt::format("<|{}|>", source),
      fmt::format("<|{}|>", target),
      punctuation ? "<|pnc|>" : "<|nopnc|>",
      normalisation ? "<|itn|>" : "<|noitn|>",
      "<|notimestamp|>",
      "<|nodiarize|>",
  };
  std::vector<std::int64_t> ids;
  for (const std::string& text : texts) {
    const auto found = vocab.token_to_id.find(text);
    if (found == vocab.token_to_id.end()) return EngineError::config("Prompt token not found in vocabulary: {}", text);
    ids.push_back(found->second);
  }
  LOG_DEBUG(kCanaryLogTarget, "Built prompt ({} tokens): {}", ids.size(), shape_text(ids));
  return ids;
}

EngineResult<TranscriptionResult> canary_transcribe(const CanaryModel& model, std::span<const float> samples,
                                                    std::string_view language, bool translate, bool log_content) {
  const std::string_view source = language == "auto" ? std::string_view("en") : language;
  const std::string_view target = translate ? std::string_view("en") : source;

  const Clock::TimePoint start = system_clock()->now();
  const auto n = static_cast<std::int64_t>(samples.size());
  LOG_DEBUG(kCanaryLogTarget, "Preprocessor input: waveforms shape [1, {}]", n);
  SessionRunner preprocessor(model.preprocessor, {"waveforms", "waveforms_lens"}, {"features", "features_lens"});
  const std::array<std::int64_t, 2> wave_shape{1, n};
  const std::array<std::int64_t, 1> lengths{n};
  const std::array<std::int64_t, 1> lengths_shape{1};
  const std::array<Ort::Value, 2> wave_inputs{input_over<float>(samples, wave_shape),
                                              input_over<std::int64_t>(lengths, lengths_shape)};
  MURMEX_ENGINE_CHECK(preprocessor.run(wave_inputs));
  if (preprocessor.output(0) == nullptr) return EngineError::inference("Missing features output");
  if (preprocessor.output(1) == nullptr) return EngineError::inference("Missing features_lens output");
  LOG_DEBUG(kCanaryLogTarget, "Preprocessor output: features shape {} ({})",
            value_shape_text(*preprocessor.output(0)), elapsed_since(start));

  const Clock::TimePoint encoder_start = system_clock()->now();
  SessionRunner encoder(model.encoder, {"audio_signal", "length"}, {"encoder_embeddings", "encoder_mask"});
  const std::array<Ort::Value, 2> feature_inputs{std::move(*preprocessor.output(0)), std::move(*preprocessor.output(1))};
  MURMEX_ENGINE_CHECK(encoder.run(feature_inputs));
  if (encoder.output(0) == nullptr) return EngineError::inference("Missing encoder_embeddings output");
  if (encoder.output(1) == nullptr) return EngineError::inference("Missing encoder_mask output");
  LOG_DEBUG(kCanaryLogTarget, "Encoder output: embeddings shape {}, mask shape {} ({})",
            value_shape_text(*encoder.output(0)),
            value_shape_text(*encoder.output(1)), elapsed_since(encoder_start));

  MURMEX_ENGINE_TRY(const std::vector<std::int64_t> prompt,
                    build_canary_prompt(model.vocab, source, target, true, model.variant == CanaryVariant::V2));
  LOG_DEBUG(kCanaryLogTarget, "Prompt tokens ({}): {}", prompt.size(), shape_text(prompt));

  const Clock::TimePoint decode_start = system_clock()->now();
  MURMEX_ENGINE_TRY(std::string text, canary_greedy_decode(model.decoder, std::move(*encoder.output(0)),
                                                           std::move(*encoder.output(1)), prompt, model.vocab,
                                                           kCanaryStepBudget, log_content));
  LOG_DEBUG(kCanaryLogTarget, "Decoding completed in {}", elapsed_since(decode_start));
  if (log_content) {
    LOG_INFO(kCanaryLogTarget, "Transcription completed in {}: \"{}\"", elapsed_since(start), text);
  } else {
    LOG_INFO(kCanaryLogTarget, "Transcription completed in {}: {}", elapsed_since(start), log::redacted(text));
  }
  return TranscriptionResult{std::move(text), std::nullopt};
}

}  // namespace murmex::engines
