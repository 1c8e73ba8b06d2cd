// Low-frame-rate stacking and mean/variance normalisation of feature rows, as
// the SenseVoice models expect their fbank input.
#pragma once

#include <cstddef>
#include <span>

#include "engines/features/mel.h"

namespace murmex::engines {

// Rows r x shift .. r x shift + window - 1 concatenated into row r: (T - window)
// / shift + 1 rows of window x cols values, none when T < window. Nothing is
// added at either end. window and shift are at least 1.
FeatureMatrix lfr_stack(const FeatureMatrix& features, std::size_t window, std::size_t shift);

// value in column j -> (value + neg_mean[j]) x inv_stddev[j]; both hold at least
// features.cols values.
void apply_cmvn(FeatureMatrix& features, std::span<const float> neg_mean, std::span<const float> inv_stddev);

}  // namespace murmex::engines
