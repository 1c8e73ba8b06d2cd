// Acoustic features computed on the CPU: Kaldi-style log mel filterbank
// energies (the fbank variant, selected by a pre-emphasis coefficient) and a log
// mel spectrogram (without one), from one MelConfig.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engines/features/feature_paths.h"

namespace murmex::engines {

enum class WindowKind { Hamming = 0, Hann = 1 };

struct MelConfig {
  std::optional<float> f_max;        // Hz; absent: half the sample rate
  std::optional<float> preemphasis;  // present: fbank variant; absent: spectrogram variant
  std::size_t n_mels = 80;
  std::size_t window_length = 400;
  std::size_t hop_length = 160;  // never 0
  std::uint32_t sample_rate = 16000;
  float f_min = 20.0f;
  WindowKind window = WindowKind::Hamming;
  bool snip_edges = true;          // fbank only: frames only where a whole window fits
  bool normalized_samples = true;  // fbank only: false multiplies the samples by 32768 first
};

// Frames x columns of 32-bit floats, row-major and contiguous.
struct FeatureMatrix {
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<float> values;

  const float* row(std::size_t r) const { return values.data() + r * cols; }
  float at(std::size_t r, std::size_t c) const { return values[r * cols + c]; }
};

// The two configurations in use: SenseVoice's fbank (80 bands, 400-sample
// Hamming windows every 160 samples, 20 Hz to 8 kHz, pre-emphasis 0.97, whole
// windows only; the model says whether its samples are scaled) and GigaAM's
// log mel spectrogram (64 bands, 320-sample Hann windows every 160 samples,
// 0 to 8000 Hz).
MelConfig sense_voice_fbank_config(bool normalized_samples);
MelConfig gigaam_mel_config();

// frames x n_mels; too short an input gives zero rows. Runs on the widest
// path the processor has (best_feature_path()).
FeatureMatrix compute_mel_features(std::span<const float> samples, const MelConfig& config);

// The same on the given path. A path the processor lacks, and the few frame
// sizes the wide paths leave out (odd, or with a prime factor above 5), run on
// the baseline path.
FeatureMatrix compute_mel_features(std::span<const float> samples, const MelConfig& config, FeaturePath path);

// The path compute_mel_features takes for `config` when asked for `wanted`.
FeaturePath mel_feature_path(const MelConfig& config, FeaturePath wanted);

// The number of frames compute_mel_features gives for `samples` samples.
std::size_t mel_frame_count(std::size_t samples, const MelConfig& config);

// Hamming (symmetric) or Hann (periodic), computed in single precision.
std::vector<float> make_window(WindowKind kind, std::size_t length);

// n_mels x (fft_size / 2 + 1) triangular weights on the HTK mel scale, row-major,
// peak 1, no area normalisation.
std::vector<float> mel_filterbank(std::size_t n_mels, std::size_t fft_size, std::uint32_t sample_rate, float f_min,
                                  float f_max);

}  // namespace murmex::engines
