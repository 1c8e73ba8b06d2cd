// What every ONNX speech engine shares: the choice of a model file among its
// quantisation variants, the process-wide accelerator preference, and
// InferenceSession, one ONNX Runtime session on the CPU with the list of its
// inputs and outputs. ONNX Runtime's headers stay out of this one; engines that
// run a session include onnx/ort_session.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engines/engine_error.h"

namespace murmex::engines {

enum class Quantization { Fp32, Fp16, Int8, Int4 };
// "" for Fp32, else "fp16", "int8", "int4".
std::string_view quantization_tag(Quantization quantization);

enum class OrtAccelerator : std::uint8_t { Auto, Cpu, Cuda, DirectMl, Rocm, CoreMl, WebGpu };
// "auto", "cpu", "cuda", "directml", "rocm", "coreml", "webgpu".
std::string_view accelerator_name(OrtAccelerator accelerator);

// The process-wide preference, read once by every create_onnx_session. Sessions
// always run on the CPU; a GPU preference only earns a warning.
void set_ort_accelerator(OrtAccelerator accelerator);
OrtAccelerator ort_accelerator();

// The file of one model component ("model", "encoder-model") in `dir`: the
// quantised variant "{name}.{tag}.onnx" when it exists, else "{name}.onnx"
// (whose existence is the caller's to check).
std::filesystem::path resolve_model_file(const std::filesystem::path& dir, std::string_view name,
                                         Quantization quantization);

// Element types as ONNX numbers them (float 1, int32 6, int64 7, bool 9, ...).
enum class ElementType : int { Undefined = 0, Float = 1, Int32 = 6, Int64 = 7, Bool = 9 };

// One input or output as the model declares it.
struct ValueInfo {
  std::string name;
  bool is_tensor = false;
  int element_type = 0;             // the ONNX element type number, for tensors
  std::vector<std::int64_t> shape;  // -1 for a dynamic dimension
  std::string description;          // readable, for log lines and error texts
};

class InferenceSession {
 public:
  struct Impl;
  explicit InferenceSession(std::unique_ptr<Impl> impl);
  InferenceSession(InferenceSession&&) noexcept;
  InferenceSession& operator=(InferenceSession&&) noexcept;
  ~InferenceSession();

  const std::vector<ValueInfo>& inputs() const;
  const std::vector<ValueInfo>& outputs() const;
  const ValueInfo* find_input(std::string_view name) const;
  const ValueInfo* find_output(std::string_view name) const;
  std::vector<std::string> input_names() const;

  // A value of the model's custom metadata, or nothing when the key is absent.
  // An ONNX Runtime failure of the lookup is `Inference` with its message.
  EngineResult<std::optional<std::string>> metadata(const std::string& key) const;

  Impl& impl() { return *impl_; }
  const Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// Opens `model_path` on ONNX Runtime's CPU execution provider (graph optimisation
// level 3, parallel execution, no memory arena). A thread count of 0 or none
// leaves ONNX Runtime's default. Every failure is `Inference`.
EngineResult<InferenceSession> create_onnx_session(const std::filesystem::path& model_path,
                                                   std::optional<unsigned> intra_op_threads = std::nullopt);

// Total time this thread has spent inside ONNX Runtime's Run calls of the
// engines; the benchmarks subtract it to see the engines' own cost.
std::chrono::nanoseconds run_time_on_this_thread();

}  // namespace murmex::engines
