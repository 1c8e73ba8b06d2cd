#include "engines/onnx/engine_tensors.h"

namespace murmex::engines {

std::string shape_text(const std::vector<std::int64_t>& shape) {
  std::string out = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) out += (i ? ", " : "") + std::to_string(shape[i]);
  return out + "]";
}

EngineError incompatible_shapes() { return EngineError::inference("ShapeError/IncompatibleShape: incompatible shapes"); }

}  // namespace murmex::engines
