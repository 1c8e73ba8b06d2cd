#include "audio/silero_vad.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <onnxruntime_cxx_api.h>
#include <onnxruntime_session_options_config_keys.h>

#include "audio/audio_format.h"
#include "audio/capture_stream.h"
#include "common/log.h"
#include "onnx_runtime/ort_env.h"
#include "onnx_runtime/runtime.h"

namespace murmex::audio {

namespace {

constexpr std::size_t kStateValues = 2 * 1 * 64;
// What the front gives for one frame: 64 channels at one time step.
constexpr std::size_t kFeatureValues = 64;
// Below this many frames, one whole-model run per frame is as quick as a
// front batch followed by a tail per frame.
constexpr std::size_t kMinLookAheadFrames = 3;

struct TensorSpec {
  const char* name;
  ONNXTensorElementDataType type;
  const char* type_text;
};

constexpr std::array<TensorSpec, 4> kInputs{{
    {"input", ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, "32-bit float"},
    {"sr", ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, "64-bit integer"},
    {"h", ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, "32-bit float"},
    {"c", ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, "32-bit float"},
}};
constexpr std::array<TensorSpec, 3> kOutputs{{
    {"output", ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, "32-bit float"},
    {"hn", ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, "32-bit float"},
    {"cn", ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, "32-bit float"},
}};

constexpr std::array<TensorSpec, 1> kFrontInputs{{
    {"input", ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, "32-bit float"},
}};
constexpr std::array<TensorSpec, 1> kFrontOutputs{{
    {"features", ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, "32-bit float"},
}};
// The tail's weights: per layer the input and recurrent weights [gates, units]
// and both biases [2 * gates], then the decoder's weights and bias.
constexpr std::array<TensorSpec, 8> kTailOutputs{{
    {"lstm0_w", ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, "32-bit float"},
    {"lstm0_r", ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, "32-bit float"},
    {"lstm0_b", ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, "32-bit float"},
    {"lstm1_w", ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, "32-bit float"},
    {"lstm1_r", ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, "32-bit float"},
    {"lstm1_b", ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, "32-bit float"},
    {"decoder_w", ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, "32-bit float"},
    {"decoder_b", ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, "32-bit float"},
}};
constexpr std::size_t kUnits = 64;
constexpr std::size_t kGates = 4 * kUnits;  // input, output, forget, cell: the runtime's order

float logistic(float x) { return 1.0f / (1.0f + std::exp(-x)); }

using Shape = std::vector<std::int64_t>;

// Far more than any output this runner reads; bounds what a hostile model file
// can make it allocate.
constexpr std::size_t kMaxOutputValues = 1 << 16;

bool fully_known(const Shape& shape) {
  return !shape.empty() && std::all_of(shape.begin(), shape.end(), [](std::int64_t d) { return d >= 0; });
}

std::size_t element_count(const Shape& shape) {
  std::size_t count = 1;
  for (std::int64_t d : shape) {
    if (d > static_cast<std::int64_t>(kMaxOutputValues)) return kMaxOutputValues + 1;
    count = std::min(count * static_cast<std::size_t>(d), kMaxOutputValues + 1);
  }
  return count;
}

// The buffer shape for a state output. A fully declared shape must hold the
// state; anything vaguer (a batch dimension, or a declaration ONNX Runtime
// could not reconcile with the graph) gets the state's own shape, and a model
// that then produces something else fails the frame instead of overflowing it.
Result<Shape> state_output_shape(const char* name, const Shape& declared) {
  if (!fully_known(declared)) return Shape{2, 1, 64};
  const std::size_t values = element_count(declared);
  if (values != kStateValues) {
    return make_error("model output \"{}\" holds {} values, expected {}", name, values, kStateValues);
  }
  return declared;
}

// The buffer shape for the probability: one frame, so free dimensions are 1.
Result<Shape> probability_output_shape(const Shape& declared) {
  Shape shape = declared;
  for (std::int64_t& d : shape) d = d < 0 ? 1 : d;
  const std::size_t values = element_count(shape);
  if (values == 0) return make_error("model output \"output\" holds no value");
  if (values > kMaxOutputValues) return make_error("model output \"output\" is too large");
  return shape;
}

// A model that lacks a tensor or gives it another element type would otherwise
// only fail on the first frame, deep inside a recording; refuse it at load time.
// Gives the declared shapes of the wanted tensors, in the order of `wanted`.
Result<std::vector<Shape>> check_tensors(const Ort::Session& session, bool inputs, std::span<const TensorSpec> wanted) {
  Ort::AllocatorWithDefaultOptions allocator;
  const char* kind = inputs ? "input" : "output";
  const std::size_t count = inputs ? session.GetInputCount() : session.GetOutputCount();
  std::vector<Shape> shapes;
  for (const TensorSpec& spec : wanted) {
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < count && !index; ++i) {
      Ort::AllocatedStringPtr name =
          inputs ? session.GetInputNameAllocated(i, allocator) : session.GetOutputNameAllocated(i, allocator);
      if (std::string_view(name.get()) == spec.name) index = i;
    }
    if (!index) return make_error("model has no {} \"{}\"", kind, spec.name);
    Ort::TypeInfo info = inputs ? session.GetInputTypeInfo(*index) : session.GetOutputTypeInfo(*index);
    if (info.GetONNXType() != ONNX_TYPE_TENSOR || info.GetTensorTypeAndShapeInfo().GetElementType() != spec.type) {
      return make_error("model {} \"{}\" is not a {} tensor", kind, spec.name, spec.type_text);
    }
    shapes.push_back(info.GetTensorTypeAndShapeInfo().GetShape());
  }
  return shapes;
}

// The cut parts are bound to fixed shapes; a part declaring anything else
// (free dimensions only where `expected` has -1) is not used.
Status expect_shapes(const char* part, const std::vector<Shape>& declared, const std::vector<Shape>& expected) {
  for (std::size_t i = 0; i < expected.size(); ++i) {
    bool same = declared[i].size() == expected[i].size();
    for (std::size_t d = 0; same && d < expected[i].size(); ++d) {
      same = expected[i][d] < 0 ? declared[i][d] < 0 || declared[i][d] >= 1 : declared[i][d] == expected[i][d];
    }
    if (!same) return make_error("the model's {} part has a tensor of another shape", part);
  }
  return {};
}

Ort::SessionOptions single_thread_options() {
  Ort::SessionOptions options;
  options.SetGraphOptimizationLevel(ORT_ENABLE_LAYOUT);
  options.SetIntraOpNumThreads(1);
  options.SetInterOpNumThreads(1);
  // One frame every 30 ms: a spinning worker would burn a core for nothing.
  options.AddConfigEntry(kOrtSessionOptionsConfigAllowIntraOpSpinning, "0");
  options.AddConfigEntry(kOrtSessionOptionsConfigAllowInterOpSpinning, "0");
  return options;
}

}  // namespace

std::filesystem::path silero_part_path(const std::filesystem::path& model_path, const char* part) {
  std::filesystem::path name = model_path.stem();
  name += "_";
  name += part;
  name += model_path.extension();
  return model_path.parent_path() / name;
}

struct SileroModel::Impl {
  Ort::Session session{nullptr};
  Ort::RunOptions run_options;

  // Every tensor wraps one of these buffers, once, at creation: a frame only
  // copies its samples in and the state out, and nothing is allocated per frame.
  // The outputs have buffers of their own so that a failed run cannot leave
  // half-updated state behind.
  std::array<float, kVadFrameSamples> input{};
  std::array<std::int64_t, 1> sr{};
  std::array<float, kStateValues> h{};
  std::array<float, kStateValues> c{};
  std::vector<float> output;
  std::array<float, kStateValues> hn{};
  std::array<float, kStateValues> cn{};
  std::array<Ort::Value, 4> input_values{Ort::Value{nullptr}, Ort::Value{nullptr}, Ort::Value{nullptr},
                                         Ort::Value{nullptr}};
  std::array<Ort::Value, 3> output_values{Ort::Value{nullptr}, Ort::Value{nullptr}, Ort::Value{nullptr}};

  // The cut parts, when loaded. The front runs on the runtime; the tail is
  // one time step of two small LSTM layers and the decoder, done here from its
  // weights: a runtime run per frame would cost more than its arithmetic. It
  // reads the state from h and c and writes it to hn and cn like the whole
  // model, so either may score the next frame.
  Ort::Session front{nullptr};
  struct Layer {
    // [units][gates]: a step adds each input's column to every gate at once.
    std::vector<float> w = std::vector<float>(kUnits * kGates);
    std::vector<float> r = std::vector<float>(kUnits * kGates);
    std::array<float, kGates> b{};  // both biases, added together
  };
  std::array<Layer, 2> layers;
  std::array<float, kUnits> decoder_w{};
  float decoder_b = 0.0f;
  bool has_tail = false;

  // Frames prepared by look_ahead and their features; compute takes them in
  // order from `ahead_next`.
  std::vector<float> ahead_frames;
  std::vector<float> ahead_features;
  std::size_t ahead_next = 0;
  std::size_t ahead_count = 0;

  bool holds_next(std::span<const float> frame) const {
    if (ahead_next >= ahead_count) return false;
    const auto held = ahead_frames.begin() + static_cast<std::ptrdiff_t>(ahead_next * kVadFrameSamples);
    return std::equal(frame.begin(), frame.end(), held);
  }

  void drop_ahead() { ahead_next = ahead_count = 0; }

  // Loads both parts, or neither.
  Status load_parts(const std::filesystem::path& front_path, const std::filesystem::path& tail_path) {
    Ort::Session front_session(onnx_runtime::env(), front_path.c_str(), single_thread_options());
    Result<std::vector<Shape>> front_in = check_tensors(front_session, true, kFrontInputs);
    if (!front_in) return std::move(front_in).take_error();
    Result<std::vector<Shape>> front_out = check_tensors(front_session, false, kFrontOutputs);
    if (!front_out) return std::move(front_out).take_error();
    if (Status s = expect_shapes("front", *front_in, {{-1, static_cast<std::int64_t>(kVadFrameSamples)}}); !s) return s;
    if (Status s = expect_shapes("front", *front_out, {{-1, static_cast<std::int64_t>(kFeatureValues), -1}}); !s)
      return s;
    if (Status s = read_tail(tail_path); !s) return s;
    front = std::move(front_session);
    has_tail = true;
    return {};
  }

  Status read_tail(const std::filesystem::path& tail_path) {
    Ort::Session session(onnx_runtime::env(), tail_path.c_str(), single_thread_options());
    if (session.GetInputCount() != 0) return make_error("the model's tail part takes inputs");
    Result<std::vector<Shape>> declared = check_tensors(session, false, kTailOutputs);
    if (!declared) return std::move(declared).take_error();
    const Shape weights{static_cast<std::int64_t>(kGates), static_cast<std::int64_t>(kUnits)};
    const Shape biases{static_cast<std::int64_t>(2 * kGates)};
    const std::vector<Shape> expected{
        weights, weights, biases, weights, weights, biases, {static_cast<std::int64_t>(kUnits)}, {1}};
    if (Status s = expect_shapes("tail", *declared, expected); !s) return s;
    std::array<const char*, kTailOutputs.size()> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = kTailOutputs[i].name;
    std::vector<Ort::Value> values = session.Run(run_options, nullptr, nullptr, 0, names.data(), names.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
      Ort::TensorTypeAndShapeInfo info = values[i].GetTensorTypeAndShapeInfo();
      if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT || info.GetShape() != expected[i]) {
        return make_error("the model's tail part gave \"{}\" of another shape", names[i]);
      }
    }
    for (std::size_t k = 0; k < layers.size(); ++k) {
      const float* w = values[3 * k].GetTensorData<float>();
      const float* r = values[3 * k + 1].GetTensorData<float>();
      const float* b = values[3 * k + 2].GetTensorData<float>();
      for (std::size_t gate = 0; gate < kGates; ++gate) {
        for (std::size_t unit = 0; unit < kUnits; ++unit) {
          layers[k].w[unit * kGates + gate] = w[gate * kUnits + unit];
          layers[k].r[unit * kGates + gate] = r[gate * kUnits + unit];
        }
        layers[k].b[gate] = b[gate] + b[kGates + gate];
      }
    }
    std::copy_n(values[6].GetTensorData<float>(), kUnits, decoder_w.begin());
    decoder_b = values[7].GetTensorData<float>()[0];
    return {};
  }

  // One time step of the tail on one frame's features: the state from h and c
  // to hn and cn, and the speech probability.
  float step_tail(const float* features) {
    std::array<float, kUnits> x{};
    std::copy_n(features, kUnits, x.begin());
    for (std::size_t k = 0; k < layers.size(); ++k) {
      const Layer& layer = layers[k];
      const float* h_in = h.data() + k * kUnits;
      const float* c_in = c.data() + k * kUnits;
      std::array<float, kGates> gates = layer.b;
      for (std::size_t unit = 0; unit < kUnits; ++unit) {
        const float* w = layer.w.data() + unit * kGates;
        const float* r = layer.r.data() + unit * kGates;
        for (std::size_t gate = 0; gate < kGates; ++gate) gates[gate] += w[gate] * x[unit] + r[gate] * h_in[unit];
      }
      float* h_out = hn.data() + k * kUnits;
      float* c_out = cn.data() + k * kUnits;
      for (std::size_t unit = 0; unit < kUnits; ++unit) {
        const float input = logistic(gates[unit]);
        const float output = logistic(gates[kUnits + unit]);
        const float forget = logistic(gates[2 * kUnits + unit]);
        const float cell = std::tanh(gates[3 * kUnits + unit]);
        c_out[unit] = forget * c_in[unit] + input * cell;
        h_out[unit] = output * std::tanh(c_out[unit]);
      }
      std::copy_n(h_out, kUnits, x.begin());
    }
    float logit = decoder_b;
    for (std::size_t unit = 0; unit < kUnits; ++unit) logit += decoder_w[unit] * std::max(x[unit], 0.0f);
    return logistic(logit);
  }

  // declared: the shapes the model declares for "output", "hn" and "cn".
  Status bind(const std::vector<Shape>& declared) {
    Result<Shape> output_shape = probability_output_shape(declared[0]);
    if (!output_shape) return std::move(output_shape).take_error();
    Result<Shape> hn_shape = state_output_shape("hn", declared[1]);
    if (!hn_shape) return std::move(hn_shape).take_error();
    Result<Shape> cn_shape = state_output_shape("cn", declared[2]);
    if (!cn_shape) return std::move(cn_shape).take_error();
    output.assign(element_count(*output_shape), 0.0f);

    Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeDefault);
    const std::array<std::int64_t, 2> input_shape{1, static_cast<std::int64_t>(kVadFrameSamples)};
    const std::array<std::int64_t, 1> sr_shape{1};
    const std::array<std::int64_t, 3> state_shape{2, 1, 64};
    input_values[0] = Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), input_shape.data(),
                                                      input_shape.size());
    input_values[1] =
        Ort::Value::CreateTensor<std::int64_t>(memory, sr.data(), sr.size(), sr_shape.data(), sr_shape.size());
    input_values[2] =
        Ort::Value::CreateTensor<float>(memory, h.data(), h.size(), state_shape.data(), state_shape.size());
    input_values[3] =
        Ort::Value::CreateTensor<float>(memory, c.data(), c.size(), state_shape.data(), state_shape.size());
    output_values[0] = Ort::Value::CreateTensor<float>(memory, output.data(), output.size(), output_shape->data(),
                                                       output_shape->size());
    output_values[1] =
        Ort::Value::CreateTensor<float>(memory, hn.data(), hn.size(), hn_shape->data(), hn_shape->size());
    output_values[2] =
        Ort::Value::CreateTensor<float>(memory, cn.data(), cn.size(), cn_shape->data(), cn_shape->size());
    return {};
  }
};

SileroModel::SileroModel(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SileroModel::SileroModel(SileroModel&&) noexcept = default;
SileroModel& SileroModel::operator=(SileroModel&&) noexcept = default;
SileroModel::~SileroModel() = default;

Result<SileroModel> SileroModel::create(const std::filesystem::path& model_path, std::int64_t sample_rate) {
  // Loads the runtime on first use; the model's buffers below already need it.
  if (Status runtime = onnx_runtime::load_runtime(); !runtime) return std::move(runtime).take_error();
  auto impl = std::make_unique<Impl>();
  try {
    impl->session = Ort::Session(onnx_runtime::env(), model_path.c_str(), single_thread_options());

    if (Result<std::vector<Shape>> in = check_tensors(impl->session, true, kInputs); !in) {
      return std::move(in).take_error();
    }
    Result<std::vector<Shape>> out = check_tensors(impl->session, false, kOutputs);
    if (!out) return std::move(out).take_error();
    impl->sr[0] = sample_rate;
    if (Status bound = impl->bind(*out); !bound) return std::move(bound).take_error();
  } catch (const Ort::Exception& e) {
    return Error{e.what()};
  }

  // The parts are cut from the 16 kHz path only. They only make a backlog
  // quicker to score, so a part that will not load leaves the whole model
  // scoring every frame rather than failing the detector.
  const std::filesystem::path front_path = silero_part_path(model_path, "front");
  const std::filesystem::path tail_path = silero_part_path(model_path, "tail");
  std::error_code ec;
  if (sample_rate == kSampleRate && std::filesystem::is_regular_file(front_path, ec) &&
      std::filesystem::is_regular_file(tail_path, ec)) {
    Status loaded;
    try {
      loaded = impl->load_parts(front_path, tail_path);
    } catch (const Ort::Exception& e) {
      loaded = Error{e.what()};
    }
    if (!loaded) {
      LOG_WARN(kRecorderLogTarget, "Voice-activity model parts beside {} not used: {}", model_path.string(),
               loaded.error());
    }
  }
  return SileroModel(std::move(impl));
}

bool SileroModel::can_look_ahead() const { return impl_->has_tail; }

std::size_t SileroModel::prepared_frames() const { return impl_->ahead_count - impl_->ahead_next; }

Status SileroModel::look_ahead(std::span<const float> frames) {
  Impl& m = *impl_;
  m.drop_ahead();
  if (m.front == nullptr || frames.size() % kVadFrameSamples != 0) return {};
  const std::size_t count = frames.size() / kVadFrameSamples;
  if (count < kMinLookAheadFrames) return {};
  m.ahead_frames.assign(frames.begin(), frames.end());

  static constexpr std::array<const char*, 1> input_names{"input"};
  static constexpr std::array<const char*, 1> output_names{"features"};
  try {
    Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeDefault);
    const std::array<std::int64_t, 2> input_shape{static_cast<std::int64_t>(count),
                                                  static_cast<std::int64_t>(kVadFrameSamples)};
    Ort::Value input = Ort::Value::CreateTensor<float>(memory, m.ahead_frames.data(), m.ahead_frames.size(),
                                                       input_shape.data(), input_shape.size());
    std::vector<Ort::Value> out = m.front.Run(m.run_options, input_names.data(), &input, 1, output_names.data(), 1);
    Ort::TensorTypeAndShapeInfo info = out.at(0).GetTensorTypeAndShapeInfo();
    const Shape expected{static_cast<std::int64_t>(count), static_cast<std::int64_t>(kFeatureValues), 1};
    if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT || info.GetShape() != expected) {
      return make_error("the model's front part gave features of another shape");
    }
    const float* features = out[0].GetTensorData<float>();
    m.ahead_features.assign(features, features + count * kFeatureValues);
  } catch (const Ort::Exception& e) {
    return Error{e.what()};
  }
  m.ahead_count = count;
  return {};
}

Result<float> SileroModel::compute(std::span<const float> frame) {
  if (frame.size() != kVadFrameSamples) {
    return make_error("expected {} samples, got {}", kVadFrameSamples, frame.size());
  }
  Impl& m = *impl_;
  if (m.holds_next(frame)) {
    const float probability = m.step_tail(m.ahead_features.data() + m.ahead_next * kFeatureValues);
    ++m.ahead_next;
    m.h = m.hn;
    m.c = m.cn;
    return probability;
  }
  m.drop_ahead();
  std::copy(frame.begin(), frame.end(), m.input.begin());

  static constexpr std::array<const char*, 4> input_names{"input", "sr", "h", "c"};
  static constexpr std::array<const char*, 3> output_names{"output", "hn", "cn"};
  try {
    // The outputs are written into the buffers bound at creation; a model whose
    // outputs do not fit them makes the run fail rather than overflow.
    m.session.Run(m.run_options, input_names.data(), m.input_values.data(), input_names.size(),
                  output_names.data(), m.output_values.data(), output_names.size());
  } catch (const Ort::Exception& e) {
    return Error{e.what()};
  }
  m.h = m.hn;
  m.c = m.cn;
  return m.output[0];
}

void SileroModel::reset() {
  impl_->h.fill(0.0f);
  impl_->c.fill(0.0f);
}


Result<std::unique_ptr<SileroVad>> SileroVad::create(const std::filesystem::path& model_path, float threshold) {
  Result<SileroModel> model = SileroModel::create(model_path, kSampleRate);
  if (!model) return make_error("Failed to create VAD: {}", model.error());
  return std::unique_ptr<SileroVad>(new SileroVad(std::move(model).value(), threshold));
}

Result<bool> SileroVad::classify(std::span<const float> frame) {
  if (frame.size() != kVadFrameSamples) {
    return make_error("expected {} samples, got {}", kVadFrameSamples, frame.size());
  }
  Result<float> probability = model_.compute(frame);
  if (!probability) return make_error("Silero VAD error: {}", probability.error());
  // A NaN probability compares false, so it counts as no speech.
  return *probability > threshold_;
}

void SileroVad::look_ahead(std::span<const float> frames) {
  // A front that fails leaves the frames to be scored one by one, as before.
  if (Status prepared = model_.look_ahead(frames); !prepared) {
    LOG_DEBUG(kRecorderLogTarget, "Voice-activity look-ahead not used: {}", prepared.error());
  }
}

Result<VadFrame> SileroVad::push_frame(std::span<const float> frame) {
  Result<bool> speech = classify(frame);
  if (!speech) return std::move(speech).take_error();
  return *speech ? VadFrame::Speech(frame) : VadFrame::Noise();
}

Result<bool> SileroVad::is_voice(std::span<const float> frame) { return classify(frame); }

}  // namespace murmex::audio
