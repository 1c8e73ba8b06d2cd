// Small pieces the ONNX engines share when they read their models' outputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engines/engine_error.h"

namespace murmex::engines {

// "[1, 99, 34]".
std::string shape_text(const std::vector<std::int64_t>& shape);

// The error of an output whose number of dimensions does not fit.
EngineError incompatible_shapes();

}  // namespace murmex::engines
