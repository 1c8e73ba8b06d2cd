#include "audio/frame_resampler.h"

#include <cmath>
#include <numbers>
#include <random>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace murmex::audio {
namespace {

using ::testing::ElementsAreArray;

constexpr std::size_t kFrame = 480;

// Collects every frame handed to the sink, checking each has the frame length.
struct Frames {
  std::vector<std::vector<float>> frames;
  void operator()(std::span<const float> frame) { frames.emplace_back(frame.begin(), frame.end()); }
  std::vector<float> joined() const {
    std::vector<float> all;
    for (const auto& f : frames) all.insert(all.end(), f.begin(), f.end());
    return all;
  }
};

std::vector<float> float_ramp(std::size_t n, float start = 1.0f) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = start + static_cast<float>(i);
  return v;
}

FrameResampler make(std::uint32_t in_hz) {
  auto r = FrameResampler::create(in_hz, 16000, std::chrono::milliseconds(30));
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return std::move(r).value();
}

// ---- 16 kHz input: frames are cut straight from the samples -----------------

struct PassCase {
  std::string name;
  std::vector<std::size_t> pushes;
  std::size_t frames_after_pushes;
  std::size_t frames_after_finish;
};
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

class PassThrough : public ::testing::TestWithParam<PassCase> {};

TEST_P(PassThrough, CutsExactFramesAndZeroFillsTheLast) {
  const auto& c = GetParam();
  FrameResampler r = make(16000);
  Frames out;
  std::vector<float> input;
  for (std::size_t n : c.pushes) {
    auto chunk = float_ramp(n, static_cast<float>(input.size()) + 1.0f);
    input.insert(input.end(), chunk.begin(), chunk.end());
    r.push(chunk, out);
  }
  EXPECT_EQ(out.frames.size(), c.frames_after_pushes);
  r.finish(out);
  ASSERT_EQ(out.frames.size(), c.frames_after_finish);
  for (const auto& f : out.frames) EXPECT_EQ(f.size(), kFrame);

  std::vector<float> expected = input;
  expected.resize(c.frames_after_finish * kFrame, 0.0f);
  EXPECT_THAT(out.joined(), ElementsAreArray(expected));

  // A second finish has nothing left to flush.
  r.finish(out);
  EXPECT_EQ(out.frames.size(), c.frames_after_finish);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PassThrough,
    ::testing::Values(PassCase{"nothing", {}, 0, 0},
                      PassCase{"thousand_leaves_forty", {1000}, 2, 3},
                      PassCase{"exact_frame", {480}, 1, 1},
                      PassCase{"one_short", {479}, 0, 1},
                      PassCase{"one_over", {481}, 1, 2},
                      PassCase{"split_across_pushes", {100, 200, 180, 1, 479}, 2, 2},
                      PassCase{"empty_pushes", {0, 0, 960, 0}, 2, 2},
                      PassCase{"large_push", {480 * 7 + 13}, 7, 8}),
    [](const auto& info) { return info.param.name; });

// ---- chunking around the converter -----------------------------------------

// Records every chunk it is given and returns every third sample, like a 3:1
// decimator without a filter. Calls listed in `fail_calls` fail.
class ScriptedConverter : public RateConverter {
 public:
  explicit ScriptedConverter(std::vector<std::vector<float>>* calls, std::vector<std::size_t> fail_calls = {})
      : calls_(calls), fail_calls_(std::move(fail_calls)) {}
  Result<std::span<const float>> process(std::span<const float> chunk) override {
    calls_->emplace_back(chunk.begin(), chunk.end());
    if (std::find(fail_calls_.begin(), fail_calls_.end(), calls_->size()) != fail_calls_.end())
      return make_error("scripted failure");
    out_.clear();
    for (std::size_t i = 0; i < chunk.size(); i += 3) out_.push_back(chunk[i]);
    return std::span<const float>(out_);
  }

 private:
  std::vector<std::vector<float>>* calls_;
  std::vector<std::size_t> fail_calls_;
  std::vector<float> out_;
};

TEST(FrameResamplerChunks, ConvertsOnlyWholeChunksOfInput) {
  std::vector<std::vector<float>> calls;
  FrameResampler r(std::make_unique<ScriptedConverter>(&calls), kFrame);
  Frames out;
  auto input = float_ramp(1024);

  r.push(std::span(input).first(1023), out);
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(out.frames.empty());

  r.push(std::span(input).subspan(1023), out);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_THAT(calls[0], ElementsAreArray(input));
  EXPECT_TRUE(out.frames.empty());  // 342 converted samples: not a frame yet

  // Two more chunks bring the output to 1026 samples: two frames, 66 pending.
  auto more = float_ramp(2048, 1025.0f);
  r.push(more, out);
  ASSERT_EQ(calls.size(), 3u);
  ASSERT_EQ(out.frames.size(), 2u);
  std::vector<float> decimated;
  for (std::size_t c = 0; c < 3; ++c)
    for (std::size_t j = 0; j < 1024; j += 3) decimated.push_back(static_cast<float>(c * 1024 + j + 1));
  EXPECT_THAT(out.frames[0], ElementsAreArray(std::span(decimated).first(480)));
  EXPECT_THAT(out.frames[1], ElementsAreArray(std::span(decimated).subspan(480, 480)));
}

TEST(FrameResamplerChunks, FinishPadsTheHeldChunkThenTheFrame) {
  std::vector<std::vector<float>> calls;
  FrameResampler r(std::make_unique<ScriptedConverter>(&calls), kFrame);
  Frames out;
  auto input = float_ramp(10);
  r.push(input, out);
  EXPECT_TRUE(calls.empty());

  r.finish(out);
  ASSERT_EQ(calls.size(), 1u);
  std::vector<float> chunk = input;
  chunk.resize(1024, 0.0f);
  EXPECT_THAT(calls[0], ElementsAreArray(chunk));

  // 342 converted samples: samples 1, 4, 7, 10 of the input, then zeros to 480.
  ASSERT_EQ(out.frames.size(), 1u);
  std::vector<float> frame(kFrame, 0.0f);
  frame[0] = 1.0f, frame[1] = 4.0f, frame[2] = 7.0f, frame[3] = 10.0f;
  EXPECT_THAT(out.frames[0], ElementsAreArray(frame));

  r.finish(out);
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(out.frames.size(), 1u);
}

TEST(FrameResamplerChunks, FailedCallLosesOnlyThatChunk) {
  std::vector<std::vector<float>> calls;
  FrameResampler r(std::make_unique<ScriptedConverter>(&calls, std::vector<std::size_t>{2}), kFrame);
  Frames out;
  auto input = float_ramp(3 * 1024);
  r.push(input, out);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_THAT(calls[2], ElementsAreArray(std::span(input).subspan(2048)));  // went on after the failure
  r.finish(out);
  // Chunks 1 and 3 give 342 samples each: 684, padded to two frames.
  ASSERT_EQ(out.frames.size(), 2u);
  std::vector<float> expected;
  for (std::size_t i = 0; i < 1024; i += 3) expected.push_back(input[i]);
  for (std::size_t i = 2048; i < 3072; i += 3) expected.push_back(input[i]);
  expected.resize(2 * kFrame, 0.0f);
  EXPECT_THAT(out.joined(), ElementsAreArray(expected));
}

TEST(FrameResamplerCreate, RejectsRatesItCannotConvert) {
  for (auto [in, out, ms] : {std::tuple{0u, 16000u, 30}, {48000u, 0u, 30}, {48000u, 16000u, 0}}) {
    auto r = FrameResampler::create(in, out, std::chrono::milliseconds(ms));
    ASSERT_FALSE(r.ok()) << in << " " << out << " " << ms;
    EXPECT_EQ(r.error(), "Failed to create resampler");
  }
  auto same = FrameResampler::create(16000, 16000, std::chrono::milliseconds(30));
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(same->frame_samples(), 480u);
  // Equal rates need no converter: a frame is the samples as they came, with no delay.
  const auto samples = float_ramp(480, 1.0f);
  Frames out;
  same->push(samples, out);
  ASSERT_EQ(out.frames.size(), 1u);
  EXPECT_THAT(out.frames[0], ElementsAreArray(samples));
}

// ---- real conversion at other rates --------------------------------------

std::vector<float> sine(std::uint32_t rate, double hz, double seconds, float amplitude) {
  std::vector<float> v(static_cast<std::size_t>(rate * seconds));
  for (std::size_t i = 0; i < v.size(); ++i)
    v[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  return v;
}

class RealRates : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(RealRates, FramesAreWholeInOrderAndCarryTheSignal) {
  const std::uint32_t rate = GetParam();
  const double seconds = 1.5;
  const auto input = sine(rate, 440.0, seconds, 0.5f);

  // Pushed in uneven device-sized pieces.
  FrameResampler r = make(rate);
  Frames out;
  std::mt19937 rng(rate);
  std::uniform_int_distribution<std::size_t> piece(1, 2000);
  for (std::size_t at = 0; at < input.size();) {
    std::size_t n = std::min(piece(rng), input.size() - at);
    r.push(std::span(input).subspan(at, n), out);
    at += n;
  }
  r.finish(out);
  for (const auto& f : out.frames) ASSERT_EQ(f.size(), kFrame);

  const auto all = out.joined();
  const double expected = static_cast<double>(input.size()) * 16000.0 / rate;
  // Never more than the padded input can give; the converter's delay holds back a little.
  const double padded = std::ceil(static_cast<double>(input.size()) / 1024.0) * 1024.0 * 16000.0 / rate;
  EXPECT_LE(static_cast<double>(all.size()), padded + kFrame);
  EXPECT_GE(static_cast<double>(all.size()), expected - 1600.0);

  // The middle second is a 440 Hz tone of amplitude 0.5 at 16 kHz.
  ASSERT_GT(all.size(), 16000u + 2000u);
  std::span<const float> mid = std::span(all).subspan(2000, 16000);
  double energy = 0;
  int crossings = 0;
  for (std::size_t i = 0; i < mid.size(); ++i) {
    energy += static_cast<double>(mid[i]) * mid[i];
    if (i > 0 && (mid[i - 1] < 0) != (mid[i] < 0)) ++crossings;
  }
  EXPECT_NEAR(std::sqrt(energy / mid.size()), 0.5 / std::sqrt(2.0), 0.01);
  EXPECT_NEAR(crossings, 880, 2);
}

TEST_P(RealRates, OutputDoesNotDependOnHowInputIsSplitOrWhereFinishFalls) {
  const std::uint32_t rate = GetParam();
  const auto a = sine(rate, 1000.0, 0.3, 0.3f);
  const auto b = sine(rate, 300.0, 0.2, 0.6f);

  // In one pass: a, finish, b, finish.
  FrameResampler split = make(rate);
  Frames split_out;
  for (std::size_t at = 0; at < a.size(); at += 7) split.push(std::span(a).subspan(at, std::min<std::size_t>(7, a.size() - at)), split_out);
  split.finish(split_out);
  const std::size_t after_a = split_out.frames.size();
  split.push(b, split_out);
  split.finish(split_out);

  // The same chunks reach the converter when a is padded to whole chunks by hand,
  // so a finish that reset the converter would show up here.
  std::vector<float> a_padded = a;
  a_padded.resize((a.size() + 1023) / 1024 * 1024, 0.0f);
  FrameResampler whole = make(rate);
  Frames whole_out;
  whole.push(a_padded, whole_out);
  whole.finish(whole_out);
  ASSERT_EQ(whole_out.frames.size(), after_a);
  whole.push(b, whole_out);
  whole.finish(whole_out);

  EXPECT_EQ(split_out.frames, whole_out.frames);
}

INSTANTIATE_TEST_SUITE_P(Rates, RealRates, ::testing::Values(8000u, 11025u, 22050u, 32000u, 44100u, 48000u, 96000u),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace murmex::audio
