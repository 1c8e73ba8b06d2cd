#include "engines/onnx/session.h"

#include <atomic>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <onnxruntime_session_options_config_keys.h>

#include "common/clock.h"
#include "common/log.h"
#include "common/utf8_path.h"
#include "engines/model_files.h"
#include "engines/onnx/ort_session.h"
#include "onnx_runtime/ort_env.h"
#include "onnx_runtime/runtime.h"
#include "platform/cpu_count.h"

namespace murmex::engines {
namespace {

constexpr const char* kSessionLogTarget = "murmex_engines::onnx::session";

// One byte, written by the model-loading path and read by session creation; a
// relaxed atomic is as cheap as a plain byte and keeps the sanitizers quiet.
std::atomic<OrtAccelerator> g_accelerator{OrtAccelerator::Auto};

thread_local std::chrono::nanoseconds t_run_time{0};

const char* element_name(ONNXTensorElementDataType type) {
  switch (type) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT: return "float";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8: return "uint8";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8: return "int8";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT16: return "uint16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT16: return "int16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32: return "int32";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64: return "int64";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_STRING: return "string";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL: return "bool";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16: return "float16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE: return "double";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT32: return "uint32";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT64: return "uint64";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_BFLOAT16: return "bfloat16";
    default: return "other";
  }
}

ValueInfo value_info(std::string name, const Ort::TypeInfo& info) {
  ValueInfo out;
  out.name = std::move(name);
  out.description = describe_type(info);
  if (info.GetONNXType() == ONNX_TYPE_TENSOR) {
    auto tensor = info.GetTensorTypeAndShapeInfo();
    out.is_tensor = true;
    out.element_type = static_cast<int>(tensor.GetElementType());
    out.shape = tensor.GetShape();
  }
  return out;
}

template <typename T>
constexpr ONNXTensorElementDataType element_of() {
  if constexpr (std::is_same_v<T, float>) return ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
  if constexpr (std::is_same_v<T, std::int64_t>) return ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64;
  if constexpr (std::is_same_v<T, std::int32_t>) return ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32;
}

}  // namespace

std::string_view quantization_tag(Quantization quantization) {
  switch (quantization) {
    case Quantization::Fp32: return "";
    case Quantization::Fp16: return "fp16";
    case Quantization::Int8: return "int8";
    case Quantization::Int4: return "int4";
  }
  return "";
}

std::string_view accelerator_name(OrtAccelerator accelerator) {
  switch (accelerator) {
    case OrtAccelerator::Auto: return "auto";
    case OrtAccelerator::Cpu: return "cpu";
    case OrtAccelerator::Cuda: return "cuda";
    case OrtAccelerator::DirectMl: return "directml";
    case OrtAccelerator::Rocm: return "rocm";
    case OrtAccelerator::CoreMl: return "coreml";
    case OrtAccelerator::WebGpu: return "webgpu";
  }
  return "auto";
}

void set_ort_accelerator(OrtAccelerator accelerator) { g_accelerator.store(accelerator, std::memory_order_relaxed); }
OrtAccelerator ort_accelerator() { return g_accelerator.load(std::memory_order_relaxed); }

std::filesystem::path resolve_model_file(const std::filesystem::path& dir, std::string_view name,
                                         Quantization quantization) {
  const std::string plain = fmt::format("{}.onnx", name);
  if (quantization == Quantization::Fp32) return dir / plain;
  const std::string_view tag = quantization_tag(quantization);
  const std::filesystem::path variant = dir / fmt::format("{}.{}.onnx", name, tag);
  if (path_exists(variant)) {
    LOG_INFO(kSessionLogTarget, "Loading {} model: {}", tag, utf8_path(variant));
    return variant;
  }
  LOG_WARN(kSessionLogTarget, "{} model not found at {}, falling back to {}.onnx", tag, utf8_path(variant), name);
  return dir / plain;
}

std::string describe_type(const Ort::TypeInfo& info) {
  switch (info.GetONNXType()) {
    case ONNX_TYPE_TENSOR: {
      auto tensor = info.GetTensorTypeAndShapeInfo();
      const std::vector<std::int64_t> shape = tensor.GetShape();
      const std::vector<const char*> symbols = tensor.GetSymbolicDimensions();
      std::string dims;
      for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i > 0) dims += ", ";
        if (shape[i] >= 0) dims += std::to_string(shape[i]);
        else if (i < symbols.size() && symbols[i] != nullptr && symbols[i][0] != '\0') dims += symbols[i];
        else dims += '?';
      }
      return fmt::format("tensor({})[{}]", element_name(tensor.GetElementType()), dims);
    }
    case ONNX_TYPE_SEQUENCE: return "sequence";
    case ONNX_TYPE_MAP: return "map";
    case ONNX_TYPE_OPAQUE: return "opaque";
    case ONNX_TYPE_SPARSETENSOR: return "sparse tensor";
    case ONNX_TYPE_OPTIONAL: return "optional";
    default: return "unknown";
  }
}

InferenceSession::InferenceSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
InferenceSession::InferenceSession(InferenceSession&&) noexcept = default;
InferenceSession& InferenceSession::operator=(InferenceSession&&) noexcept = default;
InferenceSession::~InferenceSession() = default;

const std::vector<ValueInfo>& InferenceSession::inputs() const { return impl_->inputs; }
const std::vector<ValueInfo>& InferenceSession::outputs() const { return impl_->outputs; }

const ValueInfo* InferenceSession::find_input(std::string_view name) const {
  for (const ValueInfo& info : impl_->inputs)
    if (info.name == name) return &info;
  return nullptr;
}

const ValueInfo* InferenceSession::find_output(std::string_view name) const {
  for (const ValueInfo& info : impl_->outputs)
    if (info.name == name) return &info;
  return nullptr;
}

std::vector<std::string> InferenceSession::input_names() const {
  std::vector<std::string> names;
  for (const ValueInfo& info : impl_->inputs) names.push_back(info.name);
  return names;
}

EngineResult<std::optional<std::string>> InferenceSession::metadata(const std::string& key) const {
  try {
    Ort::AllocatorWithDefaultOptions allocator;
    Ort::ModelMetadata metadata = impl_->session.GetModelMetadata();
    Ort::AllocatedStringPtr value = metadata.LookupCustomMetadataMapAllocated(key.c_str(), allocator);
    if (!value) return std::optional<std::string>();
    return std::optional<std::string>(value.get());
  } catch (const Ort::Exception& e) {
    return EngineError::inference(e.what());
  }
}

EngineResult<InferenceSession> create_onnx_session(const std::filesystem::path& model_path,
                                                   std::optional<unsigned> intra_op_threads) {
  // The runtime is loaded here, at the first session, not at program start.
  if (Status runtime = onnx_runtime::load_runtime(); !runtime) return EngineError::inference(runtime.error());
  auto impl = std::make_unique<InferenceSession::Impl>();
  try {
    Ort::Env& env = onnx_runtime::env();
    Ort::SessionOptions options;
    options.SetGraphOptimizationLevel(ORT_ENABLE_LAYOUT);
    // Left to itself the runtime makes its pools as large as the machine, also
    // when the process may run on only some of its processors (a CPU affinity
    // mask, a container's CPU set): their threads then spin for cores they
    // never get, and a small model's run takes a scheduler slice per step
    // instead of microseconds. Kept to the processors the process has.
    const std::optional<unsigned> usable_cpus = platform::restricted_cpu_count();
    if (intra_op_threads && *intra_op_threads != 0) {
      options.SetIntraOpNumThreads(static_cast<int>(*intra_op_threads));
    } else if (usable_cpus) {
      options.SetIntraOpNumThreads(static_cast<int>(*usable_cpus));
    }
    if (usable_cpus) options.SetInterOpNumThreads(static_cast<int>(*usable_cpus));
    options.SetExecutionMode(ORT_PARALLEL);
    // An idle worker of either pool waits asleep instead of spinning. Spinning
    // wins a few microseconds per step only while every worker has a core to
    // itself; beside other busy programs (or a second model's pools) the
    // spinners take the cores the step's own thread needs, and a decode of a
    // thousand steps, each handing work to the pools and back, then takes
    // seconds instead of a fraction of one. The voice-activity model's
    // session waits the same way.
    options.AddConfigEntry(kOrtSessionOptionsConfigAllowIntraOpSpinning, "0");
    options.AddConfigEntry(kOrtSessionOptionsConfigAllowInterOpSpinning, "0");
    switch (ort_accelerator()) {
      case OrtAccelerator::Cuda:
        LOG_WARN(kSessionLogTarget, "Accelerator set to CUDA but ort-cuda feature is not enabled; falling back to CPU");
        break;
      case OrtAccelerator::DirectMl:
        LOG_WARN(kSessionLogTarget, "Accelerator set to DirectML but ort-directml feature is not enabled; falling back to CPU");
        break;
      case OrtAccelerator::Rocm:
        LOG_WARN(kSessionLogTarget, "Accelerator set to ROCm but ort-rocm feature is not enabled; falling back to CPU");
        break;
      case OrtAccelerator::Auto:
      case OrtAccelerator::Cpu:
      case OrtAccelerator::CoreMl:  // never produced by the setting; the CPU serves these too
      case OrtAccelerator::WebGpu:
        break;
    }
    options.DisableCpuMemArena();
    onnx_runtime::append_cpu_provider(options, /*use_arena=*/false);
    if (!path_exists(model_path)) {
      return EngineError::inference("File at `{}` does not exist", utf8_path(model_path));
    }
    if (auto file = check_model_file(model_path); !file.ok()) return EngineError::inference(file.error().text());
    impl->session = Ort::Session(env, model_path.c_str(), options);

    Ort::AllocatorWithDefaultOptions allocator;
    for (std::size_t i = 0; i < impl->session.GetInputCount(); ++i) {
      impl->inputs.push_back(value_info(impl->session.GetInputNameAllocated(i, allocator).get(),
                                        impl->session.GetInputTypeInfo(i)));
    }
    for (std::size_t i = 0; i < impl->session.GetOutputCount(); ++i) {
      impl->outputs.push_back(value_info(impl->session.GetOutputNameAllocated(i, allocator).get(),
                                         impl->session.GetOutputTypeInfo(i)));
    }
  } catch (const Ort::Exception& e) {
    return EngineError::inference(e.what());
  }
  for (const ValueInfo& info : impl->inputs) LOG_INFO(kSessionLogTarget, "Model input: name={}, type={}", info.name, info.description);
  for (const ValueInfo& info : impl->outputs) LOG_INFO(kSessionLogTarget, "Model output: name={}, type={}", info.name, info.description);
  return InferenceSession(std::move(impl));
}

std::chrono::nanoseconds run_time_on_this_thread() { return t_run_time; }

// ---- running -------------------------------------------------------------------

const Ort::MemoryInfo& cpu_memory() {
  // Tensors are made for sessions, so the runtime is normally loaded by now;
  // env() loads it otherwise (or throws Ort::Exception when it cannot).
  static const Ort::MemoryInfo* memory = [] {
    (void)onnx_runtime::env();
    return new Ort::MemoryInfo(Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeDefault));
  }();
  return *memory;
}

SessionRunner::SessionRunner(const InferenceSession& session, std::vector<std::string> input_names,
                             std::vector<std::string> output_names)
    : session_(const_cast<Ort::Session*>(&session.impl().session)),
      input_names_(std::move(input_names)),
      output_names_(std::move(output_names)) {
  for (const std::string& name : input_names_) input_ptrs_.push_back(name.c_str());
  for (const std::string& name : output_names_) {
    if (session.find_output(name) != nullptr) {
      slot_.push_back(static_cast<int>(asked_ptrs_.size()));
      asked_ptrs_.push_back(name.c_str());
    } else {
      slot_.push_back(-1);
    }
  }
}

void SessionRunner::preset_output(std::size_t index, Ort::Value value) {
  if (presets_.size() < output_names_.size()) presets_.resize(output_names_.size());
  presets_.at(index) = std::move(value);
}

EngineStatus SessionRunner::run(std::span<const Ort::Value> inputs) {
  results_.clear();
  results_.resize(asked_ptrs_.size());
  for (std::size_t i = 0; i < presets_.size(); ++i) {
    if (presets_[i] && slot_[i] >= 0) results_[static_cast<std::size_t>(slot_[i])] = std::move(presets_[i]);
    presets_[i] = Ort::Value(nullptr);
  }
  static Clock* const clock = system_clock().get();  // the process-wide clock lives as long as the process
  const Clock::TimePoint start = clock->now();
  try {
    session_->Run(Ort::RunOptions{nullptr}, input_ptrs_.data(), inputs.data(), inputs.size(), asked_ptrs_.data(),
                  results_.data(), results_.size());
  } catch (const Ort::Exception& e) {
    t_run_time += clock->now() - start;
    results_.clear();
    return EngineError::inference(e.what());
  }
  t_run_time += clock->now() - start;
  return {};
}

const Ort::Value* SessionRunner::output(std::size_t index) const {
  const int slot = slot_.at(index);
  if (slot < 0 || static_cast<std::size_t>(slot) >= results_.size()) return nullptr;
  return &results_[static_cast<std::size_t>(slot)];
}

Ort::Value* SessionRunner::output(std::size_t index) {
  return const_cast<Ort::Value*>(static_cast<const SessionRunner*>(this)->output(index));
}

template <typename T>
EngineResult<TensorData<T>> tensor_data(const Ort::Value& value, std::string_view name) {
  try {
    if (!value || !value.IsTensor()) return EngineError::inference("Output {} is not a tensor", name);
    auto info = value.GetTensorTypeAndShapeInfo();
    if (info.GetElementType() != element_of<T>()) {
      return EngineError::inference("Output {} holds {} values, expected {}", name,
                                    element_name(info.GetElementType()), element_name(element_of<T>()));
    }
    TensorData<T> out;
    out.shape = info.GetShape();
    out.count = info.GetElementCount();
    out.data = value.GetTensorData<T>();
    return out;
  } catch (const Ort::Exception& e) {
    return EngineError::inference(e.what());
  }
}

template EngineResult<TensorData<float>> tensor_data<float>(const Ort::Value&, std::string_view);
template EngineResult<TensorData<std::int64_t>> tensor_data<std::int64_t>(const Ort::Value&, std::string_view);
template EngineResult<TensorData<std::int32_t>> tensor_data<std::int32_t>(const Ort::Value&, std::string_view);

}  // namespace murmex::engines
