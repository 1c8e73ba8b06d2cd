#include "engines/decode/ctc.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "engines/decode/greedy.h"
#include "engines/testing/engine_fixtures.h"

namespace murmex::engines {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Frames whose arg-max is the given id, over a vocabulary of `vocab`.
std::vector<float> one_hot_frames(const std::vector<std::size_t>& argmaxes, std::size_t vocab) {
  std::vector<float> logits(argmaxes.size() * vocab, -1.0f);
  for (std::size_t t = 0; t < argmaxes.size(); ++t) logits[t * vocab + argmaxes[t]] = 2.0f;
  return logits;
}

TEST(CtcGreedyDecode, DropsBlanksAndHeldTokens) {
  struct Case {
    std::vector<std::size_t> argmaxes;
    std::uint32_t blank;
    std::size_t valid;
    std::vector<std::uint64_t> ids;
    std::vector<std::uint32_t> frames;
  };
  const Case cases[] = {
      {{5, 5, 0, 5, 7, 7}, 0, 6, {5, 5, 7}, {0, 3, 4}},  // a repeat across a blank counts twice
      {{5, 5, 0, 5, 7, 7}, 0, 3, {5}, {0}},              // frames past the valid count are not read
      {{5, 5, 0, 5, 7, 7}, 0, 99, {5, 5, 7}, {0, 3, 4}}, // a valid count past the frames stops at the frames
      {{3, 1, 3}, 9, 3, {3, 1, 3}, {0, 1, 2}},           // a blank id outside the vocabulary never matches
      {{0, 0, 0}, 0, 3, {}, {}},
  };
  for (const Case& c : cases) {
    const std::vector<float> logits = one_hot_frames(c.argmaxes, 8);
    const CtcResult result = ctc_greedy_decode(LogitsView::row_major(logits.data(), c.argmaxes.size(), 8), c.valid, c.blank);
    EXPECT_EQ(result.ids, c.ids);
    EXPECT_EQ(result.frames, c.frames);
  }
}

TEST(CtcGreedyDecode, ReadsAnyLayoutThroughStrides) {
  // The same scores stored vocabulary-major ([V, T]): frame stride 1, vocabulary stride T.
  const std::vector<std::size_t> argmaxes{2, 2, 0, 1};
  const std::vector<float> frame_major = one_hot_frames(argmaxes, 3);
  std::vector<float> vocab_major(frame_major.size());
  for (std::size_t t = 0; t < 4; ++t)
    for (std::size_t v = 0; v < 3; ++v) vocab_major[v * 4 + t] = frame_major[t * 3 + v];
  const LogitsView view{vocab_major.data(), 4, 3, 1, 4};
  const CtcResult result = ctc_greedy_decode(view, 4, 0);
  EXPECT_EQ(result.ids, (std::vector<std::uint64_t>{2, 1}));
  EXPECT_EQ(result.frames, (std::vector<std::uint32_t>{0, 3}));
}

TEST(ArgmaxFirst, FirstOfEqualMaximaAndNeverNaN) {
  struct Case {
    std::vector<float> row;
    std::size_t index;
  };
  const Case cases[] = {
      {{1, 3, 3, 2}, 1},
      {{0.5f, 0.5f, 0.5f}, 0},   // all equal: id 0
      {{kNaN, 1, kNaN, 4}, 3},
      {{kNaN, kNaN}, 0},         // nothing above minus infinity
      {{-kInf, -kInf, -kInf}, 0},
      {{-kInf, -5}, 1},
      {{}, 0},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 17}, 16},
  };
  for (const Case& c : cases) EXPECT_EQ(argmax_first(c.row), c.index);
  // Long rows (the real vocabularies run to tens of thousands of entries).
  std::vector<float> row(25055, -3.0f);
  row[24000] = 7.0f;
  row[24001] = 7.0f;
  row[100] = kNaN;
  EXPECT_EQ(argmax_first(row), 24000u);
}

TEST(ArgmaxLast, LastOfEqualMaximaAndNaNNeverWins) {
  struct Case {
    std::vector<float> row;
    std::size_t index;
  };
  const Case cases[] = {
      {{1, 3, 3, 2}, 2},
      {{0.5f, 0.5f, 0.5f}, 2},
      {{1, kNaN, 0}, 0},
      {{kNaN, 5, 7}, 0},  // nothing compares greater than a NaN in front
      {{-kInf, -kInf}, 1},
      {{}, 0},
      {{9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2}, 9},
  };
  for (const Case& c : cases) EXPECT_EQ(argmax_last(c.row), c.index);
  std::vector<float> row(8198, 1.0f);
  row[5] = row[7] = 3.0f;
  EXPECT_EQ(argmax_last(row), 7u);
}

TEST(RepeatGuard, StopsAtTheNinthEqualToken) {
  log::ScopedCapture capture;
  RepeatGuard guard(true);
  EXPECT_TRUE(guard.accept(5));
  EXPECT_TRUE(guard.accept(6));
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(guard.accept(6)) << i;  // eight 6s in a row
  EXPECT_TRUE(testing::messages_at(*capture, log::Level::Warn).empty());
  EXPECT_FALSE(guard.accept(6));
  EXPECT_EQ(testing::messages_at(*capture, log::Level::Warn),
            std::vector<std::string>{"Greedy decode: token 6 repeated 9 consecutive times, stopping"});

  // A different token starts a new run. Without content logging the token,
  // a piece of what was said, is redacted.
  capture->clear();
  RepeatGuard other;
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(other.accept(1));
  EXPECT_TRUE(other.accept(2));
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(other.accept(2));
  EXPECT_FALSE(other.accept(2));
  EXPECT_EQ(testing::messages_at(*capture, log::Level::Warn),
            std::vector<std::string>{
                "Greedy decode: token [redacted: 1 chars] repeated 9 consecutive times, stopping"});
}

TEST(AudioTokenBudget, ScalesWithTheAudioInSinglePrecision) {
  struct Case {
    std::size_t samples;
    float rate;
    std::uint64_t budget;
  };
  const Case cases[] = {
      {0, 6.0f, 0},       {1600, 6.0f, 1},       {8000, 6.0f, 3},      {16000, 6.0f, 6},
      {1024000, 6.0f, 384}, {16000, 6.5f, 7},    {160000, 6.5f, 65},   {1600000, 6.5f, 650},
  };
  for (const Case& c : cases) EXPECT_EQ(audio_token_budget(c.samples, c.rate), c.budget) << c.samples;
  EXPECT_EQ(saturating_count(-1.0f), 0u);
  EXPECT_EQ(saturating_count(kNaN), 0u);
  EXPECT_EQ(saturating_count(1e30f), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(saturating_count(2.9f), 2u);
}

}  // namespace
}  // namespace murmex::engines
