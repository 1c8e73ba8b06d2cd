// What the autoregressive ONNX engines (Canary, Moonshine, Cohere) share when
// they run a decoder step by step: the scores of one position of a
// [batch, positions, vocabulary] logits output, and cache tensors that hold no
// element yet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "engines/engine_error.h"
#include "engines/onnx/ort_session.h"

namespace murmex::engines {

// The scores at batch 0 and `position`. `Inference` naming the shape when the
// logits are not three-dimensional or have no such row.
EngineResult<std::span<const float>> position_scores(const TensorData<float>& logits, std::size_t position);

// The same at the last position.
EngineResult<std::span<const float>> last_position_scores(const TensorData<float>& logits);

// A float tensor of `shape` with no element (some dimension is 0), as the first
// step of a decoder takes its cache.
Ort::Value empty_float_tensor(std::span<const std::int64_t> shape);

// "[1, 9, 1024]" for a tensor, for log lines; never fails.
std::string value_shape_text(const Ort::Value& value);

}  // namespace murmex::engines
