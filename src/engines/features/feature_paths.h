// Which instruction set the feature extraction runs on. The processor is asked
// once; every path the processor can run stays callable, so the benchmark and
// the tests can run each one and compare it with the baseline.
#pragma once

#include <span>
#include <string_view>

namespace murmex::engines {

enum class FeaturePath {
  Baseline,  // any x86-64 (or other) processor: one frame at a time
  Avx2,      // AVX2 and FMA: eight frames at a time
  Avx512,    // AVX-512F: sixteen frames at a time
};

// The paths this processor runs, baseline first, widest last.
std::span<const FeaturePath> supported_feature_paths();

// The widest supported path: what compute_mel_features uses unless told otherwise.
FeaturePath best_feature_path();

// "baseline", "avx2", "avx512".
std::string_view feature_path_name(FeaturePath path);

}  // namespace murmex::engines
