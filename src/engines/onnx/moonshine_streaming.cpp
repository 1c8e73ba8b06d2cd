#include "engines/onnx/moonshine_streaming.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "common/log.h"
#include "common/utf8_path.h"
#include "engines/decode/greedy.h"
#include "engines/model_files.h"
#include "engines/onnx/decoder_steps.h"
#include "engines/onnx/engine_tensors.h"
#include "engines/onnx/ort_session.h"

namespace murmex::engines {
namespace {

constexpr const char* kMoonshineStreamingLogTarget = "murmex_engines::onnx::moonshine::streaming";

// a x b x ..., or nothing when the product leaves 64 bits.
std::optional<std::uint64_t> product(std::initializer_list<std::uint64_t> factors) {
  std::uint64_t out = 1;
  for (std::uint64_t f : factors) {
    if (f != 0 && out > UINT64_MAX / f) return std::nullopt;
    out *= f;
  }
  return out;
}

EngineError too_small(std::string_view name, const std::vector<std::int64_t>& shape, std::string_view wanted) {
  return EngineError::inference("Output {} of shape {} holds fewer values than {}", name, shape_text(shape), wanted);
}

// An output looked up by name, as a tensor of T.
template <typename T>
EngineResult<TensorData<T>> output_of(const SessionRunner& runner, std::size_t index, std::string_view name) {
  const Ort::Value* value = runner.output(index);
  if (value == nullptr) return EngineError::inference("Missing output: {}", name);
  return tensor_data<T>(*value, name);
}

// The first `count` values of an output, or an error naming it.
template <typename T>
EngineResult<std::span<const T>> first_values(const TensorData<T>& data, std::string_view name, std::uint64_t count,
                                              std::string_view what) {
  if (data.count < count) return too_small(name, data.shape, what);
  return std::span<const T>(data.data, static_cast<std::size_t>(count));
}

// Dimension `axis` of an output, or an error when it has fewer dimensions.
template <typename T>
EngineResult<std::uint64_t> dimension(const TensorData<T>& data, std::string_view name, std::size_t axis) {
  if (data.rank() <= axis) {
    return EngineError::inference("Output {} of shape {} has no dimension {}", name, shape_text(data.shape), axis);
  }
  return static_cast<std::uint64_t>(data.shape[axis]);
}

// The frontend's state between chunks.
struct FrontendState {
  std::vector<float> sample_buffer = std::vector<float>(kStreamingSampleBuffer, 0.0f);
  std::array<std::int64_t, 1> sample_len{0};
  std::vector<float> conv1;
  std::vector<float> conv2;
  std::array<std::int64_t, 1> frame_count{0};
};

// A new state buffer of `into.size()` values from the start of `from`; zeros
// past its end.
void refill(std::vector<float>& into, std::span<const float> from) {
  const std::size_t n = std::min(into.size(), from.size());
  std::copy_n(from.begin(), n, into.begin());
  std::fill(into.begin() + static_cast<std::ptrdiff_t>(n), into.end(), 0.0f);
}

// Step 2: every chunk through the frontend; the feature frames gathered in order.
EngineStatus run_frontend(const MoonshineStreamingModel& model, std::span<const float> samples,
                          std::vector<float>& features, std::uint64_t& feature_frames) {
  const StreamingConfig& config = model.config;
  FrontendState state;
  state.conv1.assign(static_cast<std::size_t>(config.d_model_frontend * 4), 0.0f);
  state.conv2.assign(static_cast<std::size_t>(config.c1 * 4), 0.0f);
  const std::array<std::int64_t, 2> buffer_shape{1, static_cast<std::int64_t>(kStreamingSampleBuffer)};
  const std::array<std::int64_t, 1> one{1};
  const std::array<std::int64_t, 3> conv1_shape{1, static_cast<std::int64_t>(config.d_model_frontend), 4};
  const std::array<std::int64_t, 3> conv2_shape{1, static_cast<std::int64_t>(config.c1), 4};
  SessionRunner frontend(model.frontend,
                         {"audio_chunk", "sample_buffer", "sample_len", "conv1_buffer", "conv2_buffer", "frame_count"},
                         {"features", "sample_buffer_out", "sample_len_out", "conv1_buffer_out", "conv2_buffer_out",
                          "frame_count_out"});
  for (std::size_t offset = 0; offset < samples.size(); offset += kStreamingChunkSamples) {
    const std::span<const float> chunk =
        samples.subspan(offset, std::min(kStreamingChunkSamples, samples.size() - offset));
    const std::array<std::int64_t, 2> chunk_shape{1, static_cast<std::int64_t>(chunk.size())};
    const std::array<Ort::Value, 6> inputs{
        input_over<float>(chunk, chunk_shape),
        tensor_over<float>(state.sample_buffer, buffer_shape),
        tensor_over<std::int64_t>(state.sample_len, one),
        tensor_over<float>(state.conv1, conv1_shape),
        tensor_over<float>(state.conv2, conv2_shape),
        tensor_over<std::int64_t>(state.frame_count, one),
    };
    MURMEX_ENGINE_CHECK(frontend.run(inputs));

    MURMEX_ENGINE_TRY(const TensorData<float> frames, output_of<float>(frontend, 0, "features"));
    MURMEX_ENGINE_TRY(const std::uint64_t f, dimension(frames, "features", 1));
    if (f > 0) {
      MURMEX_ENGINE_TRY(const std::uint64_t width, dimension(frames, "features", 2));
      const std::optional<std::uint64_t> count = product({f, width});
      if (!count) return too_small("features", frames.shape, "its shape");
      MURMEX_ENGINE_TRY(const std::span<const float> values,
                        first_values(frames, "features", *count, "its shape"));
      features.insert(features.end(), values.begin(), values.end());
      feature_frames += f;
    }
    MURMEX_ENGINE_TRY(const TensorData<float> buffer, output_of<float>(frontend, 1, "sample_buffer_out"));
    MURMEX_ENGINE_TRY(const std::span<const float> carried,
                      first_values(buffer, "sample_buffer_out", kStreamingSampleBuffer, "79"));
    std::copy(carried.begin(), carried.end(), state.sample_buffer.begin());
    MURMEX_ENGINE_TRY(const TensorData<std::int64_t> length, output_of<std::int64_t>(frontend, 2, "sample_len_out"));
    MURMEX_ENGINE_TRY(const std::span<const std::int64_t> length_value, first_values(length, "sample_len_out", 1, "1"));
    state.sample_len[0] = length_value[0];
    MURMEX_ENGINE_TRY(const TensorData<float> conv1, output_of<float>(frontend, 3, "conv1_buffer_out"));
    refill(state.conv1, conv1.values());
    MURMEX_ENGINE_TRY(const TensorData<float> conv2, output_of<float>(frontend, 4, "conv2_buffer_out"));
    refill(state.conv2, conv2.values());
    MURMEX_ENGINE_TRY(const TensorData<std::int64_t> count, output_of<std::int64_t>(frontend, 5, "frame_count_out"));
    MURMEX_ENGINE_TRY(const std::span<const std::int64_t> count_value, first_values(count, "frame_count_out", 1, "1"));
    state.frame_count[0] = count_value[0];
  }
  return {};
}

// A [L, 1, H, length, K] cache read from an output: its first L x H x length x K
// values, where length is the output's dimension 3. The tensor wraps the
// output's own buffer, so `holder` keeps the output alive.
struct CacheView {
  Ort::Value holder{nullptr};
  std::span<const float> values;
  std::array<std::int64_t, 5> shape{};
};

EngineResult<CacheView> cache_view(Ort::Value* output, std::string_view name, const StreamingConfig& config) {
  if (output == nullptr) return EngineError::inference("Missing output: {}", name);
  MURMEX_ENGINE_TRY(const TensorData<float> data, tensor_data<float>(*output, name));
  MURMEX_ENGINE_TRY(const std::uint64_t length, dimension(data, name, 3));
  const std::optional<std::uint64_t> count = product({config.depth, config.nheads, length, config.head_dim});
  if (!count) return too_small(name, data.shape, "[depth, 1, nheads, length, head_dim]");
  MURMEX_ENGINE_TRY(const std::span<const float> values,
                    first_values(data, name, *count, "[depth, 1, nheads, length, head_dim]"));
  CacheView view;
  view.values = values;
  view.shape = {static_cast<std::int64_t>(config.depth), 1, static_cast<std::int64_t>(config.nheads),
                static_cast<std::int64_t>(length), static_cast<std::int64_t>(config.head_dim)};
  view.holder = std::move(*output);
  return view;
}

}  // namespace

EngineResult<InferenceSession> load_streaming_component(const std::filesystem::path& model_dir, std::string_view name) {
  const std::filesystem::path ort = model_dir / fmt::format("{}.ort", name);
  const std::filesystem::path onnx = model_dir / fmt::format("{}.onnx", name);
  for (const std::filesystem::path& candidate : {ort, onnx}) {
    if (!path_exists(candidate)) continue;
    LOG_INFO(kMoonshineStreamingLogTarget, "Loading streaming model component: {}", utf8_path(candidate));
    return create_onnx_session(candidate, 0u);
  }
  return EngineError::model_not_found(ort);
}

EngineResult<MoonshineStreamingModel> load_moonshine_streaming(const std::filesystem::path& model_dir) {
  MURMEX_ENGINE_TRY(StreamingConfig config, load_streaming_config(model_dir));
  MURMEX_ENGINE_TRY(InferenceSession frontend, load_streaming_component(model_dir, "frontend"));
  MURMEX_ENGINE_TRY(InferenceSession encoder, load_streaming_component(model_dir, "encoder"));
  MURMEX_ENGINE_TRY(InferenceSession adapter, load_streaming_component(model_dir, "adapter"));
  MURMEX_ENGINE_TRY(InferenceSession cross_kv, load_streaming_component(model_dir, "cross_kv"));
  MURMEX_ENGINE_TRY(InferenceSession decoder_kv, load_streaming_component(model_dir, "decoder_kv"));
  MURMEX_ENGINE_TRY(StreamingTokens tokens, load_streaming_tokenizer(model_dir));
  LOG_INFO(kMoonshineStreamingLogTarget, "Loaded streaming model from {}", utf8_path(model_dir));
  return MoonshineStreamingModel{std::move(frontend), std::move(encoder),  std::move(adapter), std::move(cross_kv),
                                 std::move(decoder_kv), std::move(tokens), config};
}

EngineResult<std::vector<std::int64_t>> moonshine_streaming_transcribe(const MoonshineStreamingModel& model,
                                                                       std::span<const float> samples,
                                                                       bool log_content) {
  const StreamingConfig& config = model.config;
  std::vector<std::int64_t> tokens;
  std::vector<float> features;
  std::uint64_t n = 0;
  MURMEX_ENGINE_CHECK(run_frontend(model, samples, features, n));
  if (n == 0) return tokens;

  // Encoder over every frame.
  const std::optional<std::uint64_t> feature_values = product({n, config.encoder_dim});
  if (!feature_values || features.size() < *feature_values) {
    return EngineError::inference("The frontend produced {} feature values, fewer than {} frames of {}",
                                  features.size(), n, config.encoder_dim);
  }
  const auto frames = static_cast<std::int64_t>(n);
  const std::array<std::int64_t, 3> features_shape{1, frames, static_cast<std::int64_t>(config.encoder_dim)};
  SessionRunner encoder(model.encoder, {"features"}, {"encoded"});
  const std::array<Ort::Value, 1> encoder_inputs{
      input_over<float>(std::span<const float>(features.data(), *feature_values), features_shape)};
  MURMEX_ENGINE_CHECK(encoder.run(encoder_inputs));
  MURMEX_ENGINE_TRY(const TensorData<float> encoded, output_of<float>(encoder, 0, "encoded"));
  MURMEX_ENGINE_TRY(const std::uint64_t total, dimension(encoded, "encoded", 1));
  if (total < n) return EngineError::inference("Encoder window misaligned: start={}, new_frames={}, total={}", 0, n, total);
  MURMEX_ENGINE_TRY(const std::span<const float> encoded_values,
                    first_values(encoded, "encoded", *feature_values, "[1, frames, encoder_dim]"));

  // Adapter: no frame has passed it before.
  SessionRunner adapter(model.adapter, {"encoded", "pos_offset"}, {"memory"});
  const std::array<std::int64_t, 1> pos_offset{0};
  const std::array<std::int64_t, 1> one{1};
  const std::array<Ort::Value, 2> adapter_inputs{input_over<float>(encoded_values, features_shape),
                                                 input_over<std::int64_t>(pos_offset, one)};
  MURMEX_ENGINE_CHECK(adapter.run(adapter_inputs));
  MURMEX_ENGINE_TRY(const TensorData<float> memory, output_of<float>(adapter, 0, "memory"));
  const std::optional<std::uint64_t> memory_values = product({n, config.decoder_dim});
  if (!memory_values) return too_small("memory", memory.shape, "[1, frames, decoder_dim]");
  MURMEX_ENGINE_TRY(const std::span<const float> memory_span,
                    first_values(memory, "memory", *memory_values, "[1, frames, decoder_dim]"));

  // Cross-attention keys and values over the memory of all n frames (n is above
  // 0 here: without frames the run ended before the encoder).
  SessionRunner cross_kv(model.cross_kv, {"memory"}, {"k_cross", "v_cross"});
  const std::array<std::int64_t, 3> memory_shape{1, frames, static_cast<std::int64_t>(config.decoder_dim)};
  const std::array<Ort::Value, 1> cross_inputs{input_over<float>(memory_span, memory_shape)};
  MURMEX_ENGINE_CHECK(cross_kv.run(cross_inputs));
  MURMEX_ENGINE_TRY(CacheView cross_k, cache_view(cross_kv.output(0), "k_cross", config));
  if (cross_kv.output(1) == nullptr) return EngineError::inference("Missing output: v_cross");
  MURMEX_ENGINE_TRY(const TensorData<float> v_data, tensor_data<float>(*cross_kv.output(1), "v_cross"));
  MURMEX_ENGINE_TRY(const std::span<const float> cross_v,
                    first_values(v_data, "v_cross", cross_k.values.size(), "k_cross"));

  // Greedy decoding with a self-attention cache that grows by a step each run.
  const std::uint64_t limit =
      std::min(config.max_seq_len, audio_token_budget(samples.size(), kStreamingTokensPerSecond));
  SessionRunner decoder(model.decoder_kv, {"token", "k_self", "v_self", "out_k_cross", "out_v_cross"},
                        {"out_k_self", "out_v_self", "logits"});
  std::array<std::int64_t, 1> token{static_cast<std::int64_t>(config.bos_id)};
  const std::array<std::int64_t, 2> token_shape{1, 1};
  const std::array<std::int64_t, 5> empty_self{static_cast<std::int64_t>(config.depth), 1,
                                               static_cast<std::int64_t>(config.nheads), 0,
                                               static_cast<std::int64_t>(config.head_dim)};
  CacheView self_k, self_v;
  std::array<Ort::Value, 5> inputs{tensor_over<std::int64_t>(token, token_shape), empty_float_tensor(empty_self),
                                   empty_float_tensor(empty_self), input_over<float>(cross_k.values, cross_k.shape),
                                   input_over<float>(cross_v, cross_k.shape)};
  RepeatGuard guard(log_content);
  while (tokens.size() < limit) {
    MURMEX_ENGINE_CHECK(decoder.run(inputs));
    MURMEX_ENGINE_TRY(self_k, cache_view(decoder.output(0), "out_k_self", config));
    if (decoder.output(1) == nullptr) return EngineError::inference("Missing output: out_v_self");
    {
      MURMEX_ENGINE_TRY(const TensorData<float> v, tensor_data<float>(*decoder.output(1), "out_v_self"));
      MURMEX_ENGINE_TRY(const std::span<const float> values,
                        first_values(v, "out_v_self", self_k.values.size(), "out_k_self"));
      self_v.values = values;
      self_v.shape = self_k.shape;
      self_v.holder = std::move(*decoder.output(1));
    }
    MURMEX_ENGINE_TRY(const TensorData<float> logits, output_of<float>(decoder, 2, "logits"));
    MURMEX_ENGINE_TRY(const std::span<const float> scores,
                      first_values(logits, "logits", config.vocab_size, "vocab_size"));
    inputs[1] = input_over<float>(self_k.values, self_k.shape);
    inputs[2] = input_over<float>(self_v.values, self_v.shape);
    const std::optional<std::int64_t> next =
        next_greedy_token(scores, static_cast<std::int64_t>(config.eos_id), guard);
    if (!next) break;
    tokens.push_back(*next);
    token[0] = *next;
  }
  return tokens;
}

}  // namespace murmex::engines
