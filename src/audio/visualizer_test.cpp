#include "audio/visualizer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/sim/recording_event_sink.h"

namespace murmex::audio {
namespace {

using BinRange = Visualizer::BinRange;

std::vector<float> tone(std::uint32_t rate, double hz, std::size_t n, float amplitude, float offset = 0.0f) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = offset + amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  return v;
}

LevelVector analyse(Visualizer& v, const std::vector<float>& samples) {
  auto levels = v.feed(samples);
  EXPECT_TRUE(levels.has_value());
  return levels.value_or(LevelVector{});
}

TEST(VisualizerSetup, WindowSizeIsNearestToAThirtiethOfASecond) {
  const std::vector<std::pair<std::uint32_t, std::size_t>> cases = {
      {8000, 256}, {16000, 512}, {22050, 512}, {44100, 1024}, {48000, 2048}, {96000, 2048},
      {0, 256},
      {11520, 256},  // 384: halfway between 256 and 512, the smaller wins
      {11550, 512},  // 385
      {23040, 512},  // 768: halfway between 512 and 1024
      {11505, 256},  // 383.5 rounds to 384, still a tie
  };
  for (auto [rate, n] : cases) {
    EXPECT_EQ(Visualizer::choose_window_size(rate), n) << rate;
    EXPECT_EQ(Visualizer(rate).window_size(), n) << rate;
  }
}

TEST(VisualizerSetup, BandsRunQuadraticallyFrom400HzTo4kHz) {
  struct Case {
    std::uint32_t rate;
    std::vector<std::pair<std::size_t, BinRange>> bands;  // band index, expected bins
  };
  const std::vector<Case> cases = {
      {16000, {{0, {12, 13}}, {1, {13, 14}}, {2, {14, 16}}, {7, {34, 41}}, {14, {101, 114}}, {15, {114, 128}}}},
      // The top band ends exactly at the Nyquist bin.
      {8000, {{0, {12, 13}}, {15, {114, 128}}}},
      // Bins are narrow here, so the lowest bands are widened to one bin and overlap.
      {48000, {{0, {17, 18}}, {1, {17, 19}}, {2, {19, 22}}, {15, {152, 170}}}},
      {44100, {{0, {9, 10}}, {1, {9, 10}}, {15, {82, 92}}}},
      // Below 800 Hz the whole range collapses onto the Nyquist bin: no band is usable.
      {600, {{0, {128, 128}}, {15, {128, 128}}}},
  };
  for (const auto& c : cases) {
    Visualizer v(c.rate);
    for (const auto& [band, range] : c.bands) EXPECT_EQ(v.bucket_ranges()[band], range) << c.rate << " band " << band;
    for (const auto& r : v.bucket_ranges()) EXPECT_LE(r.end, v.window_size() / 2) << c.rate;
  }
}

TEST(VisualizerFeed, AnalysesOnceAWindowIsGatheredAndDropsTheRest) {
  // 48 kHz in 10 ms chunks: 2048 samples are complete on the fifth chunk, the 352
  // beyond them go with it, so every fifth chunk gives a vector.
  Visualizer v(48000);
  const auto chunk = tone(48000, 1000.0, 480, 0.3f);
  std::vector<int> produced;
  for (int i = 1; i <= 15; ++i)
    if (v.feed(chunk)) produced.push_back(i);
  EXPECT_THAT(produced, ::testing::ElementsAre(5, 10, 15));

  // reset forgets what was gathered.
  for (int i = 0; i < 4; ++i) ASSERT_FALSE(v.feed(chunk));
  v.reset();
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(v.feed(chunk));
  EXPECT_TRUE(v.feed(chunk));

  // One chunk much larger than the window gives exactly one vector.
  Visualizer big(16000);
  EXPECT_TRUE(big.feed(tone(16000, 1000.0, 5000, 0.3f)));
  EXPECT_FALSE(big.feed(tone(16000, 1000.0, 511, 0.3f)));
  EXPECT_TRUE(big.feed(tone(16000, 1000.0, 1, 0.3f)));
}

TEST(VisualizerFeed, SilenceAndSteadyOffsetReadAsZero) {
  for (float offset : {0.0f, 0.5f, -0.9f}) {
    Visualizer v(16000);
    EXPECT_EQ(analyse(v, std::vector<float>(512, offset)), LevelVector{}) << offset;
  }
}

TEST(VisualizerFeed, SingleBinBandFollowsTheDecibelScale) {
  // 375 Hz sits on bin 12 at 16 kHz, the only bin of band 0, which smoothing
  // leaves alone. A Hann-windowed tone of amplitude A reads 20*log10(A/4) dB there.
  const std::vector<std::pair<float, float>> cases = {
      {1.0f, 1.0f},         // -12 dB: above the top of the scale
      {0.4f, 0.977551f},    // -20 dB
      {0.04f, 0.540201f},   // -40 dB
      {0.01f, 0.173409f},   // -52 dB
      {0.002f, 0.0f},       // -66 dB: below the floor
  };
  for (auto [amplitude, expected] : cases) {
    Visualizer v(16000);
    const auto levels = analyse(v, tone(16000, 375.0, 512, amplitude, 0.25f));
    EXPECT_NEAR(levels[0], expected, 1e-3) << amplitude;
  }
}

TEST(VisualizerFeed, ToneLightsItsOwnBand) {
  struct Case {
    std::uint32_t rate;
    double hz;  // on a bin centre
    int band;   // -1: outside 400 Hz .. 4 kHz, nothing lights up
  };
  const std::vector<Case> cases = {
      {16000, 26 * 31.25, 5},  {16000, 62 * 31.25, 10}, {16000, 120 * 31.25, 15}, {16000, 15 * 31.25, 2},
      {48000, 60 * 23.4375, 8}, {48000, 143 * 23.4375, 14},
      {16000, 4 * 31.25, -1},  {16000, 200 * 31.25, -1}, {48000, 300 * 23.4375, -1},
  };
  for (const auto& c : cases) {
    Visualizer v(c.rate);
    const auto levels = analyse(v, tone(c.rate, c.hz, v.window_size(), 0.2f));
    if (c.band < 0) {
      EXPECT_EQ(levels, LevelVector{}) << c.rate << " " << c.hz;
      continue;
    }
    const auto peak = std::max_element(levels.begin(), levels.end()) - levels.begin();
    EXPECT_EQ(peak, c.band) << c.rate << " " << c.hz;
    EXPECT_GT(levels[c.band], 0.3f);
    // Smoothing reaches one band down; further down is untouched.
    for (int b = 0; b < c.band - 1; ++b) EXPECT_EQ(levels[b], 0.0f) << c.rate << " " << c.hz << " band " << b;
    for (float l : levels) {
      EXPECT_GE(l, 0.0f);
      EXPECT_LE(l, 1.0f);
    }
  }
}

TEST(VisualizerFeed, OddInputAndRatesStayInRange) {
  // Rates with no usable band, and samples that are not finite, still give levels in 0..1.
  for (std::uint32_t rate : {0u, 1u, 600u, 1000000u}) {
    Visualizer v(rate);
    const auto levels = analyse(v, tone(16000, 1000.0, v.window_size(), 0.5f));
    for (float l : levels) EXPECT_TRUE(l >= 0.0f && l <= 1.0f) << rate;
  }
  Visualizer v(16000);
  auto samples = tone(16000, 1000.0, 512, 0.5f);
  samples[100] = std::numeric_limits<float>::quiet_NaN();
  for (float l : analyse(v, samples)) EXPECT_TRUE(l >= 0.0f && l <= 1.0f);
  samples[100] = std::numeric_limits<float>::max();
  samples[101] = std::numeric_limits<float>::max();
  for (float l : analyse(v, samples)) EXPECT_TRUE(l >= 0.0f && l <= 1.0f);
}

// ---- the "mic-level" callback -----------------------------------------------

TEST(EmitMicLevel, SendsToTheOverlayOnlyWhileItIsShown) {
  platform::sim::RecordingEventSink sink;
  sink.fail_with("window is gone");  // a failed send changes nothing
  LevelVector levels{};
  levels[0] = 0.5f;
  levels[1] = 1.0f;
  levels[15] = 0.25f;

  std::atomic<bool> overlay{false};
  emit_mic_level(levels, overlay, sink);
  EXPECT_TRUE(sink.events().empty());

  overlay = true;
  emit_mic_level(levels, overlay, sink);
  emit_mic_level(levels, overlay, sink);
  const auto sent = sink.events();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].name, "mic-level");
  EXPECT_EQ(sent[0].target, platform::EventTarget::window("recording_overlay"));
  EXPECT_EQ(sent[0].payload_json, "[0.5,1.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.25]");
}

TEST(EmitMicLevel, PayloadWritesNonFiniteLevelsAsNull) {
  LevelVector levels{};
  levels[0] = std::numeric_limits<float>::quiet_NaN();
  levels[1] = std::numeric_limits<float>::infinity();
  levels[2] = 0.7f;
  levels[3] = 0.123456789f;
  EXPECT_EQ(json::to_text(MicLevelEvent{levels}),
            "[null,null,0.7,0.12345679,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0]");
}

}  // namespace
}  // namespace murmex::audio
