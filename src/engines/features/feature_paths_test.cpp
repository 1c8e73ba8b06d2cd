#include "engines/features/feature_paths.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engines/features/mel.h"
#include "engines/testing/engine_fixtures.h"

namespace murmex::engines {
namespace {

std::vector<float> path_silence(std::size_t n) { return std::vector<float>(n, 0.0f); }

std::vector<float> path_tones(std::size_t n) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / 16000.0;
    out[i] = static_cast<float>(0.3 * std::sin(2.0 * 3.141592653589793 * 440.0 * t) +
                                0.05 * std::sin(2.0 * 3.141592653589793 * 3150.0 * t));
  }
  return out;
}

// Noise shaped like speech: low-passed, in syllables of about 200 ms with
// quiet gaps, from a fixed generator.
std::vector<float> path_babble(std::size_t n) {
  std::vector<float> out(n);
  std::uint32_t state = 12345;
  float low = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    state = state * 1664525u + 1013904223u;
    const float white = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
    low += 0.2f * (white - low);
    const double syllable = std::sin(3.141592653589793 * static_cast<double>(i) / 3200.0);
    out[i] = low * static_cast<float>(syllable * syllable) * 0.8f;
  }
  return out;
}

struct PathConfig {
  const char* name;
  MelConfig config;
};

std::vector<PathConfig> path_configs() {
  MelConfig unsnipped = sense_voice_fbank_config(false);
  unsnipped.snip_edges = false;
  MelConfig mixed_radix = gigaam_mel_config();  // 240 points: radices 4, 2, 3 and 5
  mixed_radix.window_length = 240;
  mixed_radix.hop_length = 100;
  return {{"fbank", sense_voice_fbank_config(false)},
          {"fbank normalised", sense_voice_fbank_config(true)},
          {"fbank unsnipped", unsnipped},
          {"log-mel", gigaam_mel_config()},
          {"log-mel 240", mixed_radix}};
}

// Paths agree to the reference's tolerance (2e-3 natural-log units) in every
// band within 70 dB of its frame's loudest one. Further down, each path's own
// single-precision rounding is all there is (a pure tone's windowed leakage is
// that deep), so there the energies need only agree to a billionth of the
// frame's loudest band energy. A wrong twiddle, a lane mixed up with another
// frame or a missed sample moves the loud bands by far more than either bound.
constexpr double kPathTolerance = 2e-3;
constexpr float kLoudBand = 16.1f;          // ln 1e7: 70 dB
constexpr double kQuietEnergyShare = 1e-9;  // of the loudest band energy

void expect_same_features(const FeatureMatrix& ours, const FeatureMatrix& base, const std::string& what) {
  ASSERT_EQ(ours.rows, base.rows) << what;
  ASSERT_EQ(ours.cols, base.cols) << what;
  for (std::size_t r = 0; r < base.rows; ++r) {
    const float peak = *std::max_element(base.row(r), base.row(r) + base.cols);
    for (std::size_t m = 0; m < base.cols; ++m) {
      const double a = ours.at(r, m), b = base.at(r, m);
      if (b > peak - kLoudBand) {
        ASSERT_NEAR(a, b, kPathTolerance) << what << ": frame " << r << ", band " << m;
      } else {
        ASSERT_NEAR(std::exp(a - peak), std::exp(b - peak), kQuietEnergyShare)
            << what << ": frame " << r << ", band " << m << ": " << a << " against " << b;
      }
    }
  }
}

TEST(FeaturePaths, EveryPathGivesTheBaselineFeatures) {
  struct Signal {
    const char* name;
    std::vector<float> samples;
  };
  // Frame counts that leave part of the last batch empty, and unsnipped frames
  // running past the end, are among them.
  const std::vector<Signal> signals = {
      {"silence", path_silence(16000)},
      {"tones", path_tones(16000)},
      {"babble", path_babble(48017)},
      {"speech", testing::read_wav16(testing::speech_sample_path())},
      {"one frame", path_babble(401)},
      {"odd length", path_tones(2731)},
  };
  for (const FeaturePath path : supported_feature_paths()) {
    std::printf("feature path: %s\n", std::string(feature_path_name(path)).c_str());
    for (const PathConfig& c : path_configs()) {
      ASSERT_EQ(mel_feature_path(c.config, path), path) << c.name;
      for (const Signal& signal : signals) {
        expect_same_features(compute_mel_features(signal.samples, c.config, path),
                             compute_mel_features(signal.samples, c.config, FeaturePath::Baseline),
                             std::string(feature_path_name(path)) + " " + c.name + " " + signal.name);
      }
    }
  }
}

TEST(FeaturePaths, SizesTheWidePathsLeaveOutRunOnTheBaseline) {
  struct Case {
    std::size_t window_length;
    bool wide;
  };
  // The log mel spectrogram transforms the window's own length.
  const Case cases[] = {{320, true}, {240, true}, {2, true}, {321, false}, {322, false}, {14, false}};
  for (const FeaturePath path : supported_feature_paths()) {
    for (const Case& c : cases) {
      MelConfig config = gigaam_mel_config();
      config.window_length = c.window_length;
      const FeaturePath expected = c.wide ? path : FeaturePath::Baseline;
      EXPECT_EQ(mel_feature_path(config, path), expected) << feature_path_name(path) << ' ' << c.window_length;
    }
    // fbank frames are padded to a power of two, which every path transforms.
    MelConfig fbank = sense_voice_fbank_config(false);
    fbank.window_length = 401;
    EXPECT_EQ(mel_feature_path(fbank, path), path);
  }
  const std::vector<float> babble = path_babble(4000);
  MelConfig odd = gigaam_mel_config();
  odd.window_length = 321;
  expect_same_features(compute_mel_features(babble, odd, best_feature_path()),
                       compute_mel_features(babble, odd, FeaturePath::Baseline), "321 points");
}

}  // namespace
}  // namespace murmex::engines
