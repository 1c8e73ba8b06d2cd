#include "engines/features/lfr.h"

#include <algorithm>

namespace murmex::engines {

FeatureMatrix lfr_stack(const FeatureMatrix& features, std::size_t window, std::size_t shift) {
  FeatureMatrix out;
  out.cols = window * features.cols;
  if (window == 0 || shift == 0 || features.rows < window) return out;
  out.rows = (features.rows - window) / shift + 1;
  out.values.resize(out.rows * out.cols);
  for (std::size_t r = 0; r < out.rows; ++r) {
    // The stacked rows are consecutive in the source, so one copy per row.
    const float* first = features.row(r * shift);
    std::copy(first, first + out.cols, out.values.begin() + static_cast<std::ptrdiff_t>(r * out.cols));
  }
  return out;
}

void apply_cmvn(FeatureMatrix& features, std::span<const float> neg_mean, std::span<const float> inv_stddev) {
  const std::size_t cols = std::min({features.cols, neg_mean.size(), inv_stddev.size()});
  for (std::size_t r = 0; r < features.rows; ++r) {
    float* row = features.values.data() + r * features.cols;
    for (std::size_t j = 0; j < cols; ++j) row[j] = (row[j] + neg_mean[j]) * inv_stddev[j];
  }
}

}  // namespace murmex::engines
