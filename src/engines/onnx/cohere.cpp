#include "engines/onnx/cohere.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "common/log.h"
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

constexpr const char* kCohereLogTarget = "murmex_engines::onnx::cohere";

constexpr std::size_t kSelfCacheValues = 8 * 1 * 8 * 1024 * 128;

// The zero self cache every decoding starts from. ONNX Runtime only reads
// inputs, so one block serves every call and both caches; calloc hands out
// pages that cost nothing until read, so no call pays for zero-filling 64 MiB.
std::span<const float> zero_self_cache() {
  static const float* const block = static_cast<const float*>(std::calloc(kSelfCacheValues, sizeof(float)));
  return {block, block == nullptr ? 0 : kSelfCacheValues};
}

}  // namespace

struct CohereCacheBuffers {
  std::vector<std::int64_t> shape;
  std::size_t values = 0;
  std::array<float*, 4> blocks{};  // keys and values of turn 0, then of turn 1

  CohereCacheBuffers() = default;
  CohereCacheBuffers(const CohereCacheBuffers&) = delete;
  CohereCacheBuffers& operator=(const CohereCacheBuffers&) = delete;
  ~CohereCacheBuffers() {
    for (float* block : blocks) std::free(block);
  }
  std::span<float> keys(int turn) const { return {blocks[static_cast<std::size_t>(2 * turn)], values}; }
  std::span<float> vals(int turn) const { return {blocks[static_cast<std::size_t>(2 * turn + 1)], values}; }
};

namespace {

// Buffers for the decoder's two cache outputs when both are declared with one
// fully fixed shape no larger than the real cache; else none.
std::shared_ptr<CohereCacheBuffers> cache_buffers_for(const InferenceSession& decoder) {
  const ValueInfo* k = decoder.find_output("out_n_layer_self_k_cache");
  const ValueInfo* v = decoder.find_output("out_n_layer_self_v_cache");
  if (k == nullptr || v == nullptr || !k->is_tensor || !v->is_tensor || k->shape != v->shape ||
      k->element_type != static_cast<int>(ElementType::Float) || v->element_type != k->element_type) {
    return nullptr;
  }
  std::size_t values = 1;
  for (std::int64_t d : k->shape) {
    if (d <= 0 || static_cast<std::uint64_t>(d) > kSelfCacheValues / values) return nullptr;
    values *= static_cast<std::size_t>(d);
  }
  auto buffers = std::make_shared<CohereCacheBuffers>();
  buffers->shape = k->shape;
  buffers->values = values;
  for (float*& block : buffers->blocks) {
    block = static_cast<float*>(std::calloc(values, sizeof(float)));
    if (block == nullptr) return nullptr;
  }
  return buffers;
}

// The first of `names` the decoder declares, else the first of them.
std::string decoder_input(const std::vector<std::string>& declared, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (std::find(declared.begin(), declared.end(), name) != declared.end()) return name;
  return *names.begin();
}

std::string language_code(const CohereOptions& options, const TokenIndex& index) {
  std::string code = options.language.value_or("en");
  if (code == "auto") code = "en";
  if (code == "zh-Hans" || code == "zh-Hant") code = "zh";
  if (!index.contains(fmt::format("<|{}|>", code))) code = "en";
  return code;
}

std::vector<std::int64_t> prompt_ids(const TokenIndex& index, const std::string& language) {
  const std::string language_token = fmt::format("<|{}|>", language);
  const std::array<std::string_view, 9> texts{"<|startofcontext|>", "<|startoftranscript|>", "<|emo:undefined|>",
                                              language_token,       language_token,          "<|pnc|>",
                                              "<|noitn|>",          "<|notimestamp|>",       "<|nodiarize|>"};
  std::vector<std::int64_t> ids;
  for (std::string_view text : texts) {
    const auto found = index.find(std::string(text));
    if (found == index.end()) {
      LOG_WARN(kCohereLogTarget, "Prompt token not found in vocab: {}", text);
      continue;
    }
    ids.push_back(found->second);
  }
  return ids;
}

}  // namespace

EngineResult<std::filesystem::path> find_model_file(const std::filesystem::path& dir, std::string_view first,
                                                    std::string_view second, std::string_view reported) {
  for (const std::filesystem::path& folder : {dir, dir / "onnx"}) {
    for (std::string_view name : {first, second}) {
      std::filesystem::path candidate = folder / name;
      if (path_exists(candidate)) return candidate;
    }
  }
  return EngineError::model_not_found(dir / reported);
}

EngineResult<CohereModel> load_cohere(const std::filesystem::path& model_dir) {
  MURMEX_ENGINE_TRY(const std::filesystem::path encoder_path,
                    find_model_file(model_dir, "cohere-encoder.int8.onnx", "encoder_model.int8.onnx",
                                    "cohere-encoder.int4.onnx"));
  MURMEX_ENGINE_TRY(const std::filesystem::path decoder_path,
                    find_model_file(model_dir, "cohere-decoder.int8.onnx", "decoder_model_merged.int8.onnx",
                                    "cohere-decoder.int4.onnx"));
  MURMEX_ENGINE_TRY(const std::filesystem::path vocab_path,
                    find_model_file(model_dir, "tokens.txt", "vocabulary.txt", "vocabulary.txt"));
  LOG_INFO(kCohereLogTarget, "Loading Cohere encoder from {}...", utf8_path(encoder_path));
  MURMEX_ENGINE_TRY(InferenceSession encoder, create_onnx_session(encoder_path));
  LOG_INFO(kCohereLogTarget, "Loading Cohere decoder from {}...", utf8_path(decoder_path));
  MURMEX_ENGINE_TRY(InferenceSession decoder, create_onnx_session(decoder_path));
  MURMEX_ENGINE_TRY(VocabList vocab, load_vocab_list(vocab_path));
  TokenIndex index = build_token_index(vocab.tokens);
  std::string encoder_input = encoder.inputs().empty() ? std::string("audio") : encoder.inputs().front().name;
  std::vector<std::string> decoder_inputs = decoder.input_names();
  const auto end = index.find("<|endoftext|>");
  const std::uint32_t end_of_text = end == index.end() ? kCohereDefaultEndOfText : end->second;
  std::shared_ptr<CohereCacheBuffers> buffers = cache_buffers_for(decoder);
  return CohereModel{std::move(encoder),       std::move(decoder),        std::move(vocab.tokens),
                     std::move(index),         std::move(encoder_input), std::move(decoder_inputs),
                     end_of_text,              std::move(buffers)};
}

std::uint64_t cohere_token_budget(std::size_t prompt_ids, std::optional<std::uint64_t> max_tokens) {
  const std::uint64_t room = prompt_ids <= kCohereCachePositions ? kCohereCachePositions - prompt_ids : 0;
  return std::min(room, max_tokens.value_or(kCohereDefaultMaxTokens));
}

EngineResult<TranscriptionResult> cohere_transcribe(const CohereModel& model, std::span<const float> samples,
                                                    const CohereOptions& options) {
  if (options.translate) {
    LOG_WARN(kCohereLogTarget, "Cohere ONNX export does not support local translation; ignoring translate=true");
  }
  if (samples.empty()) return TranscriptionResult{};

  const std::vector<std::int64_t> prompt = prompt_ids(model.token_index, language_code(options, model.token_index));
  // Without a single prompt token the first step would have no position to read.
  if (prompt.empty()) return EngineError::inference("None of the prompt tokens is in the vocabulary");
  const std::uint64_t budget = cohere_token_budget(prompt.size(), options.max_tokens);

  SessionRunner encoder(model.encoder, {model.encoder_input_name}, {"n_layer_cross_k", "n_layer_cross_v"});
  const std::array<std::int64_t, 2> audio_shape{1, static_cast<std::int64_t>(samples.size())};
  const std::array<Ort::Value, 1> audio{input_over<float>(samples, audio_shape)};
  MURMEX_ENGINE_CHECK(encoder.run(audio));
  if (encoder.output(0) == nullptr) return EngineError::inference("Missing expected output: n_layer_cross_k");
  if (encoder.output(1) == nullptr) return EngineError::inference("Missing expected output: n_layer_cross_v");

  const std::vector<std::string>& declared = model.decoder_input_names;
  SessionRunner decoder(model.decoder,
                        {decoder_input(declared, {"tokens", "input_ids"}),
                         decoder_input(declared, {"in_n_layer_self_k_cache", "past_key_values", "past_key_values.key"}),
                         decoder_input(declared, {"in_n_layer_self_v_cache", "past_key_values.value"}),
                         decoder_input(declared, {"n_layer_cross_k", "encoder_kv_cache.key"}),
                         decoder_input(declared, {"n_layer_cross_v", "encoder_kv_cache.value"}),
                         decoder_input(declared, {"offset", "cache_position"})},
                        {"logits", "out_n_layer_self_k_cache", "out_n_layer_self_v_cache"});

  std::vector<std::int64_t> next_input = prompt;
  std::array<std::int64_t, 1> position{0};
  const std::array<std::int64_t, 1> position_shape{1};
  const std::span<const float> zeros = zero_self_cache();
  if (zeros.empty()) return EngineError::other("Out of memory for the decoder cache");
  std::array<Ort::Value, 6> inputs{Ort::Value(nullptr),
                                   input_over<float>(zeros, kCohereSelfCacheShape),
                                   input_over<float>(zeros, kCohereSelfCacheShape),
                                   std::move(*encoder.output(0)),
                                   std::move(*encoder.output(1)),
                                   tensor_over<std::int64_t>(position, position_shape)};
  std::vector<std::int64_t> output_ids;
  RepeatGuard guard(options.log_content);
  const CohereCacheBuffers* buffers = model.cache_buffers.get();
  int turn = 0;  // which of the buffers this step writes; the other holds its input
  for (std::uint64_t step = 0; step < budget; ++step) {
    const std::array<std::int64_t, 2> tokens_shape{1, static_cast<std::int64_t>(next_input.size())};
    inputs[0] = tensor_over<std::int64_t>(next_input, tokens_shape);
    if (buffers != nullptr) {
      decoder.preset_output(1, tensor_over<float>(buffers->keys(turn), buffers->shape));
      decoder.preset_output(2, tensor_over<float>(buffers->vals(turn), buffers->shape));
      turn = 1 - turn;
    }
    MURMEX_ENGINE_CHECK(decoder.run(inputs));
    if (decoder.output(0) == nullptr) return EngineError::inference("Missing logits output");
    MURMEX_ENGINE_TRY(const TensorData<float> logits, tensor_data<float>(*decoder.output(0), "logits"));
    if (logits.rank() != 3) return incompatible_shapes();
    MURMEX_ENGINE_TRY(const std::span<const float> scores, position_scores(logits, next_input.size() - 1));
    const std::optional<std::int64_t> next = next_greedy_token(scores, model.end_of_text_id, guard);
    if (!next) break;
    output_ids.push_back(*next);
    if (decoder.output(1) == nullptr) return EngineError::inference("Missing expected output: out_n_layer_self_k_cache");
    if (decoder.output(2) == nullptr) return EngineError::inference("Missing expected output: out_n_layer_self_v_cache");
    inputs[1] = std::move(*decoder.output(1));
    inputs[2] = std::move(*decoder.output(2));
    position[0] += static_cast<std::int64_t>(next_input.size());
    next_input.assign(1, *next);
  }
  return TranscriptionResult{cohere_tokens_to_text(output_ids, model.vocab), std::nullopt};
}

std::string cohere_tokens_to_text(std::span<const std::int64_t> ids, std::span<const std::string> vocab) {
  std::vector<std::string_view> kept;
  for (std::int64_t id : ids) {
    if (id < 0 || static_cast<std::uint64_t>(id) >= vocab.size()) continue;
    const std::string& text = vocab[static_cast<std::size_t>(id)];
    if (unicode::trim(text).empty() || text.starts_with("<|") || text == "<unk>" || text == "<pad>") continue;
    kept.push_back(text);
  }
  const std::string assembled = assemble_pieces(kept, /*replace_marker=*/false);
  return join_apostrophes(unicode::trim(assembled));
}

}  // namespace murmex::engines
