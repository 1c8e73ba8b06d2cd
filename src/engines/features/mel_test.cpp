#include "engines/features/mel.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engines/testing/engine_fixtures.h"

namespace murmex::engines {
namespace {

MelConfig sense_voice_config() { return sense_voice_fbank_config(false); }

TEST(MelFeatures, FrameCounts) {
  MelConfig no_snip = sense_voice_config();
  no_snip.snip_edges = false;
  struct Case {
    const char* what;
    MelConfig config;
    std::size_t samples, rows;
  };
  const Case cases[] = {
      {"fbank", sense_voice_config(), 0, 0},        {"fbank", sense_voice_config(), 399, 0},
      {"fbank", sense_voice_config(), 400, 1},      {"fbank", sense_voice_config(), 559, 1},
      {"fbank", sense_voice_config(), 560, 2},      {"fbank", sense_voice_config(), 1360, 7},
      {"fbank no snip", no_snip, 1, 1},             {"fbank no snip", no_snip, 160, 1},
      {"fbank no snip", no_snip, 161, 2},           {"spectrogram", gigaam_mel_config(), 319, 0},
      {"spectrogram", gigaam_mel_config(), 320, 1},     {"spectrogram", gigaam_mel_config(), 479, 1},
      {"spectrogram", gigaam_mel_config(), 480, 2},     {"spectrogram", gigaam_mel_config(), 16000, 99},
  };
  for (const Case& c : cases) {
    const std::vector<float> samples(c.samples, 0.25f);
    const FeatureMatrix features = compute_mel_features(samples, c.config);
    EXPECT_EQ(features.rows, c.rows) << c.what << ' ' << c.samples;
    EXPECT_EQ(features.cols, c.config.n_mels) << c.what << ' ' << c.samples;
    EXPECT_EQ(features.values.size(), c.rows * c.config.n_mels);
    EXPECT_EQ(mel_frame_count(c.samples, c.config), c.rows);
  }
}

TEST(MelFeatures, FloorsAndCeilings) {
  const std::vector<float> silence(16000, 0.0f);
  for (float v : compute_mel_features(silence, sense_voice_config()).values) EXPECT_FLOAT_EQ(v, std::log(1e-10f));
  for (float v : compute_mel_features(silence, gigaam_mel_config()).values) EXPECT_FLOAT_EQ(v, std::log(1e-9f));
  // Full-scale square wave far past any microphone: the spectrogram clamps at ln(1e9).
  std::vector<float> loud(16000);
  for (std::size_t i = 0; i < loud.size(); ++i) loud[i] = (i / 8) % 2 ? 3e4f : -3e4f;
  const FeatureMatrix clamped = compute_mel_features(loud, gigaam_mel_config());
  float highest = -100.0f;
  for (float v : clamped.values) highest = std::max(highest, v);
  EXPECT_FLOAT_EQ(highest, std::log(1e9f));
}

TEST(MelFeatures, UnsnippedFramesRunPastTheEndOnZeros) {
  // 161 samples, hop 160: the second frame holds the last sample and zeros.
  MelConfig config = sense_voice_config();
  config.snip_edges = false;
  std::vector<float> samples(161, 0.0f);
  samples[160] = 0.5f;
  const FeatureMatrix features = compute_mel_features(samples, config);
  ASSERT_EQ(features.rows, 2u);
  std::vector<float> alone(400, 0.0f);
  alone[0] = 0.5f;
  const FeatureMatrix expected = compute_mel_features(alone, sense_voice_config());
  for (std::size_t m = 0; m < 80; ++m) EXPECT_FLOAT_EQ(features.at(1, m), expected.at(0, m)) << m;
}

TEST(MelFeatures, FbankScalesUnnormalisedSamples) {
  std::vector<float> tone(400);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.1f * std::sin(0.3f * static_cast<float>(i));
  MelConfig normalized = sense_voice_config();
  normalized.normalized_samples = true;
  const FeatureMatrix scaled = compute_mel_features(tone, sense_voice_config());
  const FeatureMatrix unscaled = compute_mel_features(tone, normalized);
  // 32768 on the amplitude is 2 ln 32768 on the log energy, where the floor does not interfere.
  EXPECT_NEAR(scaled.at(0, 40) - unscaled.at(0, 40), 2.0 * std::log(32768.0), 1e-3);
}

TEST(MelWindow, ShapesOfBothKinds) {
  const std::vector<float> hann = make_window(WindowKind::Hann, 320);
  EXPECT_EQ(hann[0], 0.0f);
  EXPECT_GT(hann[319], 0.0f);  // periodic: not symmetric
  EXPECT_FLOAT_EQ(hann[160], 1.0f);
  const std::vector<float> hamming = make_window(WindowKind::Hamming, 400);
  EXPECT_FLOAT_EQ(hamming[0], 0.08f);
  EXPECT_FLOAT_EQ(hamming[399], 0.08f);
  EXPECT_FLOAT_EQ(hamming[100], hamming[299]);
}

TEST(MelFilterbank, TrianglesOnTheMelScale) {
  const std::size_t bins = 161;
  const std::vector<float> weights = mel_filterbank(64, 320, 16000, 0.0f, 8000.0f);
  ASSERT_EQ(weights.size(), 64 * bins);
  EXPECT_EQ(weights[0], 0.0f);  // the first band's left edge is bin 0, excluded
  for (std::size_t m = 0; m < 64; ++m) {
    float peak = 0.0f;
    std::size_t nonzero = 0;
    for (std::size_t j = 0; j < bins; ++j) {
      const float w = weights[m * bins + j];
      EXPECT_GE(w, 0.0f);
      EXPECT_LE(w, 1.0f);
      peak = std::max(peak, w);
      nonzero += w > 0.0f;
    }
    EXPECT_GT(nonzero, 0u) << m;
    if (m >= 20) {
      EXPECT_GT(peak, 0.5f) << m;  // wide bands reach close to their peak of 1
    }
  }
  // Bands rise with frequency: the last band's weight sits near the top bin.
  EXPECT_GT(weights[63 * bins + 158], 0.0f);
}

// Our single-precision features against an independent float64 numpy
// implementation (tools/fixtures/mel_reference.py) on the committed spoken
// sample, within 2e-3 natural-log units (0.2 % of a band's energy, 0.009 dB).
// What is left is single-precision rounding: the FFT's error grows with the
// frame's loudest component, so it shows in the quietest bands of loud frames;
// on this sample the largest difference is about 2e-4, in bands some 78 dB below
// their frame's peak. The mistakes this guards against are far larger: a
// symmetric instead of periodic Hann window moves values by 0.8, leaving out the
// first sample's pre-emphasis factor by 6, a filterbank one bin off by 6 to 9.
constexpr double kTolerance = 2e-3;

void expect_close_to_reference(const FeatureMatrix& ours, const std::vector<double>& reference, double tolerance,
                               const char* what) {
  ASSERT_EQ(ours.values.size(), reference.size()) << what;
  double worst = 0.0;
  std::size_t worst_at = 0;
  for (std::size_t i = 0; i < reference.size(); ++i) {
    const double error = std::abs(static_cast<double>(ours.values[i]) - reference[i]);
    if (error > worst) worst = error, worst_at = i;
  }
  EXPECT_LE(worst, tolerance) << what << ": frame " << worst_at / ours.cols << ", band " << worst_at % ours.cols
                              << ": " << ours.values[worst_at] << " against " << reference[worst_at];
  std::printf("%s: %zu values, largest difference %.3g\n", what, reference.size(), worst);
}

TEST(MelFeatures, MatchTheFloat64Reference) {
  const std::vector<float> speech = testing::read_wav16(testing::speech_sample_path());
  ASSERT_EQ(speech.size(), 26724u);
  const std::vector<double> fbank_reference = testing::read_f64(testing::fixture_path("golden/fbank80.f64"));
  const std::vector<double> log_mel_reference = testing::read_f64(testing::fixture_path("golden/logmel64.f64"));
  // Every instruction-set path this processor has.
  for (const FeaturePath path : supported_feature_paths()) {
    const std::string name(feature_path_name(path));
    const FeatureMatrix fbank = compute_mel_features(speech, sense_voice_config(), path);
    EXPECT_EQ(fbank.rows, 165u);
    expect_close_to_reference(fbank, fbank_reference, kTolerance, ("fbank80 " + name).c_str());
    const FeatureMatrix log_mel = compute_mel_features(speech, gigaam_mel_config(), path);
    EXPECT_EQ(log_mel.rows, 166u);
    expect_close_to_reference(log_mel, log_mel_reference, kTolerance, ("logmel64 " + name).c_str());
  }
}

}  // namespace
}  // namespace murmex::engines
