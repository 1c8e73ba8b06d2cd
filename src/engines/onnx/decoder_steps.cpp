#include "engines/onnx/decoder_steps.h"

#include "engines/onnx/engine_tensors.h"

namespace murmex::engines {

EngineResult<std::span<const float>> position_scores(const TensorData<float>& logits, std::size_t position) {
  if (logits.rank() != 3 || logits.dim(0) == 0 || position >= logits.dim(1)) {
    return EngineError::inference("logits of shape {} have no row for position {}", shape_text(logits.shape), position);
  }
  const std::size_t vocab = logits.dim(2);
  return std::span<const float>(logits.data + position * vocab, vocab);
}

EngineResult<std::span<const float>> last_position_scores(const TensorData<float>& logits) {
  if (logits.rank() != 3 || logits.dim(0) == 0 || logits.dim(1) == 0) {
    return EngineError::inference("logits of shape {} have no last position to read", shape_text(logits.shape));
  }
  return position_scores(logits, logits.dim(1) - 1);
}

Ort::Value empty_float_tensor(std::span<const std::int64_t> shape) {
  // ONNX Runtime refuses a null buffer even for no element; one float serves.
  static float placeholder = 0.0f;
  return Ort::Value::CreateTensor<float>(cpu_memory(), &placeholder, 0, shape.data(), shape.size());
}

std::string value_shape_text(const Ort::Value& value) {
  try {
    if (value && value.IsTensor()) return shape_text(value.GetTensorTypeAndShapeInfo().GetShape());
  } catch (const Ort::Exception&) {
  }
  return "(not a tensor)";
}

}  // namespace murmex::engines
