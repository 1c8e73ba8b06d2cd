#include "engines/features/lfr.h"

#include <vector>

#include <gtest/gtest.h>

namespace murmex::engines {
namespace {

// Rows whose values name their row and column: 100 x row + column.
FeatureMatrix numbered(std::size_t rows, std::size_t cols) {
  FeatureMatrix m{rows, cols, {}};
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < cols; ++c) m.values.push_back(static_cast<float>(100 * r + c));
  return m;
}

TEST(LfrStack, ConcatenatesWindowRowsEveryShift) {
  struct Case {
    std::size_t rows, window, shift, stacked;
  };
  const Case cases[] = {{6, 7, 6, 0}, {7, 7, 6, 1}, {12, 7, 6, 1}, {13, 7, 6, 2}, {998, 7, 6, 166}, {3, 1, 1, 3}};
  for (const Case& c : cases) {
    const FeatureMatrix out = lfr_stack(numbered(c.rows, 2), c.window, c.shift);
    EXPECT_EQ(out.rows, c.stacked) << c.rows;
    EXPECT_EQ(out.cols, c.window * 2);
    EXPECT_EQ(out.values.size(), out.rows * out.cols);
  }
  // Row 1 of a 7/6 stacking is rows 6 to 12, each with both columns.
  const FeatureMatrix out = lfr_stack(numbered(13, 2), 7, 6);
  std::vector<float> expected;
  for (std::size_t r = 6; r <= 12; ++r) expected.insert(expected.end(), {100.0f * r, 100.0f * r + 1});
  EXPECT_EQ(std::vector<float>(out.row(1), out.row(1) + 14), expected);
}

TEST(Cmvn, AddsThenScalesPerColumn) {
  FeatureMatrix m{2, 3, {1, 2, 3, 4, 5, 6}};
  const std::vector<float> neg_mean{1, -2, 0, 99};  // longer than the row: the rest is unused
  const std::vector<float> inv_stddev{2, 0.5f, -1, 99};
  apply_cmvn(m, neg_mean, inv_stddev);
  EXPECT_EQ(m.values, (std::vector<float>{4, 0, -3, 10, 1.5f, -6}));
}

}  // namespace
}  // namespace murmex::engines
