#include "engines/onnx/moonshine.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "common/log.h"
#include "common/utf8_path.h"
#include "engines/decode/greedy.h"
#include "engines/decode/sentencepiece.h"
#include "engines/model_files.h"
#include "engines/onnx/decoder_steps.h"
#include "engines/onnx/ort_session.h"

namespace murmex::engines {
namespace {

constexpr const char* kMoonshineLogTarget = "murmex_engines::onnx::moonshine::model";

constexpr std::size_t kCacheEntries = 4 * kMoonshineLayers;

struct CacheEntry {
  std::string past;     // "past_key_values.{layer}.{part}.{kind}"
  std::string present;  // "present.{layer}.{part}.{kind}"
  bool encoder = false;
};

// Layer 0 to 7, part "decoder" then "encoder", kind "key" then "value".
const std::vector<CacheEntry>& cache_entries() {
  static const std::vector<CacheEntry> entries = [] {
    std::vector<CacheEntry> out;
    for (int layer = 0; layer < kMoonshineLayers; ++layer) {
      for (const char* part : {"decoder", "encoder"}) {
        for (const char* kind : {"key", "value"}) {
          out.push_back({fmt::format("past_key_values.{}.{}.{}", layer, part, kind),
                         fmt::format("present.{}.{}.{}", layer, part, kind), std::string_view(part) == "encoder"});
        }
      }
    }
    return out;
  }();
  return entries;
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

EngineResult<InferenceSession> load_moonshine_session(const char* what, const std::filesystem::path& path) {
  LOG_INFO(kMoonshineLogTarget, "Loading Moonshine {} from {}...", what, utf8_path(path));
  return create_onnx_session(path);
}

}  // namespace

EngineResult<MoonshineModel> load_moonshine(const std::filesystem::path& model_dir) {
  const std::filesystem::path encoder_path = resolve_model_file(model_dir, "encoder_model", Quantization::Fp32);
  const std::filesystem::path decoder_path = resolve_model_file(model_dir, "decoder_model_merged", Quantization::Fp32);
  MURMEX_ENGINE_CHECK(require_files({encoder_path, decoder_path}));
  MURMEX_ENGINE_TRY(InferenceSession encoder, load_moonshine_session("encoder", encoder_path));
  MURMEX_ENGINE_TRY(InferenceSession decoder, load_moonshine_session("decoder", decoder_path));
  std::vector<std::string> encoder_inputs = encoder.input_names();
  std::vector<std::string> decoder_inputs = decoder.input_names();
  MURMEX_ENGINE_TRY(MoonshineTokenizer tokenizer, load_moonshine_tokenizer(model_dir));
  return MoonshineModel{std::move(encoder), std::move(decoder), std::move(tokenizer), std::move(encoder_inputs),
                        std::move(decoder_inputs)};
}

EngineResult<std::string> moonshine_transcribe(const MoonshineModel& model, std::span<const float> samples,
                                               bool log_content) {
  const float duration = static_cast<float>(samples.size()) / 16000.0f;
  const std::uint64_t max_tokens = audio_token_budget(samples.size(), kMoonshineTokensPerSecond);
  LOG_DEBUG(kMoonshineLogTarget, "Transcribing {} samples ({:.2f}s), max_length={}", samples.size(), duration, max_tokens);
  MURMEX_ENGINE_TRY(const std::vector<std::int64_t> tokens,
                    moonshine_generate(model, samples, max_tokens, log_content));
  return moonshine_tokens_to_text(model.tokenizer, tokens);
}

EngineResult<std::vector<std::int64_t>> moonshine_generate(const MoonshineModel& model, std::span<const float> samples,
                                                           std::uint64_t max_tokens, bool log_content) {
  const float duration = static_cast<float>(samples.size()) / 16000.0f;
  if (duration < 0.1f || duration > 64.0f) {
    return EngineError::inference("Audio duration must be between 0.1s and 64s, got {:.2f}s", duration);
  }
  const auto n = static_cast<std::int64_t>(samples.size());
  const std::array<std::int64_t, 2> audio_shape{1, n};
  const bool encoder_mask = contains(model.encoder_input_names, "attention_mask");
  const bool decoder_mask = contains(model.decoder_input_names, "encoder_attention_mask");
  std::vector<std::int64_t> ones;
  if (encoder_mask || decoder_mask) ones.assign(samples.size(), 1);

  std::vector<std::string> encoder_names{"input_values"};
  std::vector<Ort::Value> encoder_inputs;
  encoder_inputs.push_back(input_over<float>(samples, audio_shape));
  if (encoder_mask) {
    encoder_names.push_back("attention_mask");
    encoder_inputs.push_back(tensor_over<std::int64_t>(ones, audio_shape));
  }
  SessionRunner encoder(model.encoder, std::move(encoder_names), {"last_hidden_state"});
  MURMEX_ENGINE_CHECK(encoder.run(encoder_inputs));
  if (encoder.output(0) == nullptr) return EngineError::inference("Missing output: last_hidden_state");
  MURMEX_ENGINE_CHECK(tensor_data<float>(*encoder.output(0), "last_hidden_state"));

  // The decoder's inputs: the token, the hidden states (the same at every
  // step), the branch flag, the mask when the graph has one, then the cache.
  const std::vector<CacheEntry>& entries = cache_entries();
  std::vector<std::string> names{"input_ids", "encoder_hidden_states", "use_cache_branch"};
  std::vector<std::string> outputs{"logits"};
  std::vector<Ort::Value> inputs;
  std::array<std::int64_t, 1> current{kMoonshineStartToken};
  std::array<bool, 1> use_cache{false};
  const std::array<std::int64_t, 2> token_shape{1, 1};
  const std::array<std::int64_t, 1> flag_shape{1};
  inputs.push_back(tensor_over<std::int64_t>(current, token_shape));
  inputs.push_back(std::move(*encoder.output(0)));
  inputs.push_back(tensor_over<bool>(use_cache, flag_shape));
  if (decoder_mask) {
    names.push_back("encoder_attention_mask");
    inputs.push_back(tensor_over<std::int64_t>(ones, audio_shape));
  }
  const std::size_t first_cache = inputs.size();
  const std::array<std::int64_t, 4> empty_shape{0, kMoonshineHeads, 1, kMoonshineHeadSize};
  for (const CacheEntry& entry : entries) {
    names.push_back(entry.past);
    outputs.push_back(entry.present);
    inputs.push_back(empty_float_tensor(empty_shape));
  }
  SessionRunner decoder(model.decoder, std::move(names), std::move(outputs));

  std::vector<std::int64_t> tokens{kMoonshineStartToken};
  RepeatGuard guard(log_content);
  for (std::uint64_t step = 0; step < max_tokens; ++step) {
    use_cache[0] = step > 0;
    MURMEX_ENGINE_CHECK(decoder.run(inputs));
    if (decoder.output(0) == nullptr) return EngineError::inference("Missing output: logits");
    MURMEX_ENGINE_TRY(const TensorData<float> logits, tensor_data<float>(*decoder.output(0), "logits"));
    MURMEX_ENGINE_TRY(const std::span<const float> scores, last_position_scores(logits));
    const std::optional<std::int64_t> next = next_greedy_token(scores, kMoonshineEndToken, guard);
    if (!next) break;
    tokens.push_back(*next);
    current[0] = *next;
    // The decoder entries follow every step; the encoder entries come from the first.
    for (std::size_t i = 0; i < kCacheEntries; ++i) {
      if (entries[i].encoder && step > 0) continue;
      Ort::Value* present = decoder.output(1 + i);
      if (present == nullptr) continue;  // the entry keeps its value
      MURMEX_ENGINE_CHECK(tensor_data<float>(*present, entries[i].present));
      inputs[first_cache + i] = std::move(*present);
    }
  }
  return tokens;
}

std::string moonshine_tokens_to_text(const MoonshineTokenizer& tokenizer, std::span<const std::int64_t> ids) {
  const std::unordered_set<std::uint32_t> special(tokenizer.special_ids.begin(), tokenizer.special_ids.end());
  std::vector<std::string_view> pieces;
  for (std::int64_t token : ids) {
    const auto id = static_cast<std::uint32_t>(token);
    if (special.contains(id)) continue;
    const auto found = tokenizer.vocab.find(id);
    if (found == tokenizer.vocab.end()) continue;
    pieces.push_back(found->second);
  }
  std::string text = assemble_pieces(pieces, /*replace_marker=*/true);
  if (text.starts_with(' ')) text.erase(0, 1);
  return text;
}

}  // namespace murmex::engines
