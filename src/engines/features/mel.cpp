#include "engines/features/mel.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <kiss_fft.h>
#include <kiss_fftr.h>

#include "engines/features/fast_log.h"

namespace murmex::engines {
namespace {

constexpr float kTwoPi = 6.2831855f;

float hz_to_mel(float hz) { return 1127.0f * std::log(1.0f + hz / 700.0f); }
float mel_to_hz(float mel) { return 700.0f * (std::exp(mel / 1127.0f) - 1.0f); }

std::size_t fbank_fft_size(std::size_t window_length) {
  std::size_t size = 1;
  while (size < window_length) size *= 2;
  return size;
}

// The filterbank as it is used per frame: only the bins where a band's weight
// is not zero (left edge < bin < right edge), summed in bin order as the full
// product would, without walking the zeros.
struct SparseBands {
  std::vector<float> weights;        // n_mels x bins, as mel_filterbank gives them
  std::vector<std::size_t> first;    // per band: first bin with a weight
  std::vector<std::size_t> end;      // per band: one past the last
  std::size_t bins = 0;

  SparseBands(std::size_t n_mels, std::size_t fft_size, const MelConfig& config)
      : weights(mel_filterbank(n_mels, fft_size, config.sample_rate, config.f_min,
                               config.f_max.value_or(static_cast<float>(config.sample_rate) / 2.0f))),
        first(n_mels, 0),
        end(n_mels, 0),
        bins(fft_size / 2 + 1) {
    for (std::size_t m = 0; m < n_mels; ++m) {
      const float* w = weights.data() + m * bins;
      std::size_t lo = 0, hi = 0;
      for (std::size_t j = 0; j < bins; ++j) {
        if (w[j] != 0.0f) {
          if (hi == 0) lo = j;
          hi = j + 1;
        }
      }
      first[m] = lo;
      end[m] = hi;
    }
  }

  float energy(std::size_t band, const float* power) const {
    const float* w = weights.data() + band * bins;
    float sum = 0.0f;
    for (std::size_t j = first[band]; j < end[band]; ++j) sum += power[j] * w[j];
    return sum;
  }
};

// Forward transform of a real frame: the real-input FFT for the even sizes in
// use (same bins as the complex transform at about half the cost), the complex
// one for odd sizes, which only degenerate configurations produce.
class RealFft {
 public:
  explicit RealFft(std::size_t n) : n_(n), in(n, 0.0f), power(n / 2 + 1) {
    if (n % 2 == 0) {
      real_ = kiss_fftr_alloc(static_cast<int>(n), 0, nullptr, nullptr);
      spectrum_.resize(n / 2 + 1);
    } else {
      complex_ = kiss_fft_alloc(static_cast<int>(n), 0, nullptr, nullptr);
      complex_in_.resize(n);
      spectrum_.resize(n);
    }
  }
  ~RealFft() {
    if (real_) kiss_fftr_free(real_);
    if (complex_) kiss_fft_free(complex_);
  }
  RealFft(const RealFft&) = delete;
  RealFft& operator=(const RealFft&) = delete;

  // in -> power (re^2 + im^2 of bins 0 .. n/2).
  void power_spectrum() {
    if (real_) {
      kiss_fftr(real_, in.data(), spectrum_.data());
    } else {
      for (std::size_t j = 0; j < n_; ++j) complex_in_[j] = {in[j], 0.0f};
      kiss_fft(complex_, complex_in_.data(), spectrum_.data());
    }
    for (std::size_t j = 0; j < power.size(); ++j) power[j] = spectrum_[j].r * spectrum_[j].r + spectrum_[j].i * spectrum_[j].i;
  }

 private:
  std::size_t n_;
  kiss_fftr_cfg real_ = nullptr;
  kiss_fft_cfg complex_ = nullptr;
  std::vector<kiss_fft_cpx> complex_in_;
  std::vector<kiss_fft_cpx> spectrum_;

 public:
  std::vector<float> in;
  std::vector<float> power;
};

// Fills `out` (rows already sized) with fbank energies.
void fill_fbank(std::span<const float> samples, const MelConfig& config, float preemphasis,
                const std::vector<float>& window, const SparseBands& bands, RealFft& fft, FeatureMatrix& out) {
  const std::size_t n = config.window_length;
  const float scale = config.normalized_samples ? 1.0f : 32768.0f;
  std::vector<float> padded(n);  // the last frames, which run past the end of the samples
  for (std::size_t k = 0; k < out.rows; ++k) {
    const std::size_t start = k * config.hop_length;
    const float* in = samples.data() + start;
    if (start + n > samples.size()) {
      const std::size_t available = start < samples.size() ? samples.size() - start : 0;
      std::copy_n(samples.data() + std::min(start, samples.size()), available, padded.begin());
      std::fill(padded.begin() + static_cast<std::ptrdiff_t>(available), padded.end(), 0.0f);
      in = padded.data();
    }
    // Scaling, pre-emphasis and window in one pass. Pre-emphasis reads only the
    // unchanged samples, so it runs forwards: the same arithmetic as the
    // in-place backward form.
    float* x = fft.in.data();
    x[0] = in[0] * scale * (1.0f - preemphasis) * window[0];
    for (std::size_t j = 1; j < n; ++j) x[j] = (in[j] * scale - preemphasis * (in[j - 1] * scale)) * window[j];
    std::fill(x + n, x + fft.in.size(), 0.0f);
    fft.power_spectrum();
    float* row = out.values.data() + k * out.cols;
    for (std::size_t m = 0; m < out.cols; ++m) row[m] = std::fmax(bands.energy(m, fft.power.data()), 1e-10f);
    log_in_place({row, out.cols});
  }
}

// Fills `out` (rows already sized) with the log mel spectrogram: whole windows only.
void fill_spectrogram(std::span<const float> samples, const MelConfig& config, const std::vector<float>& window,
                      const SparseBands& bands, RealFft& fft, FeatureMatrix& out) {
  const std::size_t n = config.window_length;
  for (std::size_t k = 0; k < out.rows; ++k) {
    const float* frame = samples.data() + k * config.hop_length;
    for (std::size_t j = 0; j < n; ++j) fft.in[j] = frame[j] * window[j];
    fft.power_spectrum();
    float* row = out.values.data() + k * out.cols;
    for (std::size_t m = 0; m < out.cols; ++m) row[m] = std::fmin(std::fmax(bands.energy(m, fft.power.data()), 1e-9f), 1e9f);
    log_in_place({row, out.cols});
  }
}

}  // namespace

std::size_t mel_frame_count(std::size_t samples, const MelConfig& config) {
  const std::size_t n = config.window_length;
  const std::size_t hop = config.hop_length;
  if (n == 0 || hop == 0) return 0;  // no frame is defined
  if (config.preemphasis && !config.snip_edges) return (samples + hop - 1) / hop;
  if (samples < n) return 0;
  return (samples - n) / hop + 1;
}

std::vector<float> make_window(WindowKind kind, std::size_t length) {
  std::vector<float> w(length);
  const float n = static_cast<float>(length);
  for (std::size_t i = 0; i < length; ++i) {
    const float x = static_cast<float>(i);
    if (kind == WindowKind::Hamming) w[i] = 0.54f - 0.46f * std::cos(kTwoPi * x / (n - 1.0f));
    else w[i] = 0.5f * (1.0f - std::cos(kTwoPi * x / n));
  }
  return w;
}

std::vector<float> mel_filterbank(std::size_t n_mels, std::size_t fft_size, std::uint32_t sample_rate, float f_min,
                                  float f_max) {
  const std::size_t bins = fft_size / 2 + 1;
  std::vector<float> weights(n_mels * bins, 0.0f);
  const float mel_min = hz_to_mel(f_min);
  const float mel_max = hz_to_mel(f_max);
  const float size = static_cast<float>(fft_size);
  const float rate = static_cast<float>(sample_rate);
  std::vector<float> edge(n_mels + 2);
  for (std::size_t i = 0; i < edge.size(); ++i) {
    const float point = mel_min + static_cast<float>(i) * (mel_max - mel_min) / static_cast<float>(n_mels + 1);
    edge[i] = mel_to_hz(point) * size / rate;
  }
  for (std::size_t m = 0; m < n_mels; ++m) {
    const float left = edge[m], centre = edge[m + 1], right = edge[m + 2];
    float* w = weights.data() + m * bins;
    for (std::size_t j = 0; j < bins; ++j) {
      const float d = static_cast<float>(j);
      if (left < d && d < centre) w[j] = (d - left) / (centre - left);
      else if (centre <= d && d < right) w[j] = (right - d) / (right - centre);
    }
  }
  return weights;
}

FeatureMatrix compute_mel_features(std::span<const float> samples, const MelConfig& config) {
  FeatureMatrix out;
  out.cols = config.n_mels;
  out.rows = mel_frame_count(samples.size(), config);
  if (out.rows == 0) return out;
  out.values.resize(out.rows * out.cols);
  // Window, filterbank and FFT plan once per call, for every frame.
  const std::size_t n = config.window_length;
  const std::size_t fft_size = config.preemphasis ? fbank_fft_size(n) : n;
  const std::vector<float> window = make_window(config.window, n);
  const SparseBands bands(config.n_mels, fft_size, config);
  RealFft fft(fft_size);
  if (config.preemphasis) fill_fbank(samples, config, *config.preemphasis, window, bands, fft, out);
  else fill_spectrogram(samples, config, window, bands, fft, out);
  return out;
}

MelConfig sense_voice_fbank_config(bool normalized_samples) {
  MelConfig config;
  config.n_mels = 80;
  config.window_length = 400;
  config.hop_length = 160;
  config.sample_rate = 16000;
  config.f_min = 20.0f;
  config.f_max = std::nullopt;
  config.window = WindowKind::Hamming;
  config.preemphasis = 0.97f;
  config.snip_edges = true;
  config.normalized_samples = normalized_samples;
  return config;
}

MelConfig gigaam_mel_config() {
  MelConfig config;
  config.n_mels = 64;
  config.window_length = 320;
  config.hop_length = 160;
  config.sample_rate = 16000;
  config.f_min = 0.0f;
  config.f_max = 8000.0f;
  config.window = WindowKind::Hann;
  config.preemphasis = std::nullopt;
  config.snip_edges = false;
  config.normalized_samples = true;
  return config;
}

}  // namespace murmex::engines
