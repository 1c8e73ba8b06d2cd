#include "audio/silero_vad.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <onnxruntime_cxx_api.h>
#include <onnxruntime_session_options_config_keys.h>

#include "audio/audio_format.h"
#include "onnx_runtime/ort_env.h"
#include "onnx_runtime/runtime.h"

namespace murmex::audio {

namespace {

constexpr std::size_t kStateValues = 2 * 1 * 64;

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
Result<std::vector<Shape>> check_tensors(const Ort::Session& session, bool inputs) {
  Ort::AllocatorWithDefaultOptions allocator;
  const char* kind = inputs ? "input" : "output";
  const std::size_t count = inputs ? session.GetInputCount() : session.GetOutputCount();
  const auto wanted = inputs ? std::span<const TensorSpec>(kInputs) : std::span<const TensorSpec>(kOutputs);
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

}  // namespace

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
    Ort::SessionOptions options;
    options.SetGraphOptimizationLevel(ORT_ENABLE_LAYOUT);
    options.SetIntraOpNumThreads(1);
    options.SetInterOpNumThreads(1);
    // One frame every 30 ms: a spinning worker would burn a core for nothing.
    options.AddConfigEntry(kOrtSessionOptionsConfigAllowIntraOpSpinning, "0");
    options.AddConfigEntry(kOrtSessionOptionsConfigAllowInterOpSpinning, "0");
    impl->session = Ort::Session(onnx_runtime::env(), model_path.c_str(), options);

    if (Result<std::vector<Shape>> in = check_tensors(impl->session, true); !in) return std::move(in).take_error();
    Result<std::vector<Shape>> out = check_tensors(impl->session, false);
    if (!out) return std::move(out).take_error();
    impl->sr[0] = sample_rate;
    if (Status bound = impl->bind(*out); !bound) return std::move(bound).take_error();
  } catch (const Ort::Exception& e) {
    return Error{e.what()};
  }
  return SileroModel(std::move(impl));
}

Result<float> SileroModel::compute(std::span<const float> frame) {
  if (frame.size() != kVadFrameSamples) {
    return make_error("expected {} samples, got {}", kVadFrameSamples, frame.size());
  }
  Impl& m = *impl_;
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

Result<VadFrame> SileroVad::push_frame(std::span<const float> frame) {
  Result<bool> speech = classify(frame);
  if (!speech) return std::move(speech).take_error();
  return *speech ? VadFrame::Speech(frame) : VadFrame::Noise();
}

Result<bool> SileroVad::is_voice(std::span<const float> frame) { return classify(frame); }

}  // namespace murmex::audio
