// The ONNX Runtime side of InferenceSession, for the engines' own sources only:
// prepared runs with outputs looked up by name, tensors over the caller's
// buffers, and typed views of output tensors with their shapes checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <onnxruntime_cxx_api.h>

#include "engines/onnx/session.h"

namespace murmex::engines {

struct InferenceSession::Impl {
  Ort::Session session{nullptr};
  std::vector<ValueInfo> inputs;
  std::vector<ValueInfo> outputs;
};

// CPU memory for tensors that wrap the caller's buffers.
const Ort::MemoryInfo& cpu_memory();

// A tensor over `data` (not copied: the buffer must outlive the run). The
// shape's element count must equal data.size().
template <typename T>
Ort::Value tensor_over(std::span<T> data, std::span<const std::int64_t> shape) {
  return Ort::Value::CreateTensor<T>(cpu_memory(), data.data(), data.size(), shape.data(), shape.size());
}

// The same over read-only data, for inputs: ONNX Runtime never writes to an
// input tensor, its API just does not say so.
template <typename T>
Ort::Value input_over(std::span<const T> data, std::span<const std::int64_t> shape) {
  return Ort::Value::CreateTensor<T>(cpu_memory(), const_cast<T*>(data.data()), data.size(), shape.data(),
                                     shape.size());
}

// One kind of call of a session, prepared once and run as often as needed:
// input names are bound to values by position, and of the wanted outputs only
// those the model declares are asked for, so a missing one shows up as a null
// output() that the engine reports in its own words.
class SessionRunner {
 public:
  // ONNX Runtime's Run is safe on a shared session and changes nothing a caller
  // can see; only its C++ wrapper is non-const. So a runner works on a const
  // session, and the engines' transcriptions take their models as const.
  SessionRunner(const InferenceSession& session, std::vector<std::string> input_names,
                std::vector<std::string> output_names);

  // Any ONNX Runtime failure is `Inference` with its message. The outputs of the
  // previous run are released first.
  EngineStatus run(std::span<const Ort::Value> inputs);

  // Has the next run write output `index` into `value` (a tensor of exactly the
  // shape the model produces, over the caller's buffer) instead of a tensor
  // ONNX Runtime allocates; output(index) is then that tensor. Nothing happens
  // for an output the model does not declare.
  void preset_output(std::size_t index, Ort::Value value);

  // Output `index` of the wanted list after a successful run, or null when the
  // model does not declare it.
  const Ort::Value* output(std::size_t index) const;
  Ort::Value* output(std::size_t index);

 private:
  Ort::Session* session_;
  std::vector<std::string> input_names_;
  std::vector<std::string> output_names_;
  std::vector<const char*> input_ptrs_;
  std::vector<const char*> asked_ptrs_;    // the declared subset of output_names_
  std::vector<int> slot_;                  // wanted index -> index into results_, or -1
  std::vector<Ort::Value> results_;
  std::vector<Ort::Value> presets_;        // by wanted index; null when not preset
};

// The data of an output tensor as seen by an engine.
template <typename T>
struct TensorData {
  const T* data = nullptr;
  std::size_t count = 0;
  std::vector<std::int64_t> shape;

  std::span<const T> values() const { return {data, count}; }
  std::size_t rank() const { return shape.size(); }
  std::size_t dim(std::size_t axis) const { return static_cast<std::size_t>(shape[axis]); }
};

// `Inference` when the value is no tensor or holds another element type; the
// text names the output.
template <typename T>
EngineResult<TensorData<T>> tensor_data(const Ort::Value& value, std::string_view name);

extern template EngineResult<TensorData<float>> tensor_data<float>(const Ort::Value&, std::string_view);
extern template EngineResult<TensorData<std::int64_t>> tensor_data<std::int64_t>(const Ort::Value&,
                                                                                 std::string_view);
extern template EngineResult<TensorData<std::int32_t>> tensor_data<std::int32_t>(const Ort::Value&,
                                                                                 std::string_view);

// "tensor(float)[1, T, 560]"-style description of a declared value.
std::string describe_type(const Ort::TypeInfo& info);

}  // namespace murmex::engines
