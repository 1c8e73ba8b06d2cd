#include "engines/features/mel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <utility>

#include <kiss_fft.h>
#include <kiss_fftr.h>

#include "engines/features/fast_log.h"
#include "engines/features/mel_batch.h"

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

// Band edges in FFT bins: band m rises from edge m to edge m + 1 and falls to
// edge m + 2.
std::vector<float> band_edges(std::size_t n_mels, std::size_t fft_size, std::uint32_t sample_rate, float f_min,
                              float f_max) {
  const float mel_min = hz_to_mel(f_min);
  const float mel_max = hz_to_mel(f_max);
  const float size = static_cast<float>(fft_size);
  const float rate = static_cast<float>(sample_rate);
  std::vector<float> edge(n_mels + 2);
  for (std::size_t i = 0; i < edge.size(); ++i) {
    const float point = mel_min + static_cast<float>(i) * (mel_max - mel_min) / static_cast<float>(n_mels + 1);
    edge[i] = mel_to_hz(point) * size / rate;
  }
  return edge;
}

float band_weight(const float* edge, std::size_t bin) {
  const float left = edge[0], centre = edge[1], right = edge[2];
  const float d = static_cast<float>(bin);
  if (left < d && d < centre) return (d - left) / (centre - left);
  if (centre <= d && d < right) return (right - d) / (right - centre);
  return 0.0f;
}

// The filterbank as it is used per frame: only the bins where a band's weight
// is not zero (left edge < bin < right edge), summed in bin order as the full
// product would, without walking the zeros. The weights are mel_filterbank's,
// computed only near each band.
struct SparseBands {
  std::vector<std::uint32_t> first;   // per band: first bin with a weight
  std::vector<std::uint32_t> end;     // per band: one past the last
  std::vector<std::uint32_t> offset;  // per band: where its weights start in `weights`
  std::vector<float> weights;

  SparseBands(std::size_t n_mels, std::size_t fft_size, const MelConfig& config)
      : first(n_mels, 0), end(n_mels, 0), offset(n_mels, 0) {
    const std::size_t bins = fft_size / 2 + 1;
    const std::vector<float> edge =
        band_edges(n_mels, fft_size, config.sample_rate, config.f_min,
                   config.f_max.value_or(static_cast<float>(config.sample_rate) / 2.0f));
    for (std::size_t m = 0; m < n_mels; ++m) {
      const float* e = edge.data() + m;
      // Only bins in [left, right] can carry a weight; edges out of range (or
      // not numbers) leave the whole spectrum to look at.
      std::size_t lo = 0, hi = bins;
      if (std::isfinite(e[0]) && std::isfinite(e[2]) && e[0] <= e[2]) {
        const float top = static_cast<float>(bins);
        lo = e[0] <= 0.0f ? 0 : static_cast<std::size_t>(std::min(e[0], top));
        hi = e[2] < 0.0f ? 0 : std::min(bins, static_cast<std::size_t>(std::min(e[2], top)) + 1);
      }
      std::size_t from = 0, to = 0;
      for (std::size_t j = lo; j < hi; ++j) {
        if (band_weight(e, j) != 0.0f) {
          if (to == 0) from = j;
          to = j + 1;
        }
      }
      first[m] = static_cast<std::uint32_t>(from);
      end[m] = static_cast<std::uint32_t>(to);
      offset[m] = static_cast<std::uint32_t>(weights.size());
      for (std::size_t j = from; j < to; ++j) weights.push_back(band_weight(e, j));
    }
  }

  float energy(std::size_t band, const float* power) const {
    const float* w = weights.data() + offset[band];
    float sum = 0.0f;
    for (std::size_t j = first[band]; j < end[band]; ++j) sum += power[j] * *w++;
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

// The radices of the wide paths' half-size complex transform, or nothing for
// frame sizes those paths leave to the baseline: odd ones, and those with a
// prime factor above 5 (no configuration in use has one).
std::optional<std::vector<std::uint32_t>> batch_radices(std::size_t fft_size) {
  if (fft_size % 2 != 0 || fft_size < 2) return std::nullopt;
  std::vector<std::uint32_t> radices;
  std::size_t rest = fft_size / 2;
  for (std::uint32_t r : {4u, 2u, 3u, 5u})
    while (rest % r == 0) radices.push_back(r), rest /= r;
  if (rest != 1 || radices.size() > mel_batch::kMaxStages) return std::nullopt;
  return radices;
}

std::size_t config_fft_size(const MelConfig& config) {
  return config.preemphasis ? fbank_fft_size(config.window_length) : config.window_length;
}

// The wide paths' plan: the stages of the half-size complex transform with
// their twiddles (computed in double precision), the bands and the buffers.
void fill_batched(std::span<const float> samples, const MelConfig& config, const std::vector<float>& window,
                  const SparseBands& bands, std::size_t fft_size, FeaturePath path, FeatureMatrix& out) {
#if MURMEX_MEL_BATCH_X86
  void (*rows)(const mel_batch::Job&) = mel_batch::rows_avx2;
  std::size_t lanes = 8;
  if (path == FeaturePath::Avx512) rows = mel_batch::rows_avx512, lanes = 16;
  const std::vector<std::uint32_t> radices = batch_radices(fft_size).value_or(std::vector<std::uint32_t>{});
  const std::size_t half = fft_size / 2;
  mel_batch::Job job;
  // Stage i joins blocks into blocks of r_1 ... r_i points. The input goes in
  // digit-reversed: with one more stage of radix r, place t * span + p holds
  // point t + r * (the point place p held without that stage).
  std::vector<std::vector<float>> twiddles(radices.size());
  std::vector<std::uint32_t> point_at{0};
  std::size_t length = 1;
  for (std::size_t i = 0; i < radices.size(); ++i) {
    const std::size_t r = radices[i], span = length;
    length *= r;
    std::vector<float>& tw = twiddles[i];
    tw.reserve(span * (r - 1) * 2);
    for (std::size_t j = 0; j < span; ++j) {
      for (std::size_t t = 1; t < r; ++t) {
        const double angle = 2.0 * std::numbers::pi * static_cast<double>(j * t) / static_cast<double>(length);
        tw.push_back(static_cast<float>(std::cos(angle)));
        tw.push_back(static_cast<float>(-std::sin(angle)));
      }
    }
    job.stages[i] = {radices[i], static_cast<std::uint32_t>(length), tw.data()};
    std::vector<std::uint32_t> longer(length);
    for (std::size_t t = 0; t < r; ++t)
      for (std::size_t place = 0; place < span; ++place)
        longer[t * span + place] = static_cast<std::uint32_t>(t + r * point_at[place]);
    point_at = std::move(longer);
  }
  std::vector<std::uint32_t> input_position(half);
  for (std::size_t place = 0; place < half; ++place) input_position[point_at[place]] = static_cast<std::uint32_t>(place);
  job.stage_count = radices.size();
  std::vector<float> split;
  split.reserve(2 * (half + 1));
  for (std::size_t k = 0; k <= half; ++k) {
    const double angle = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(fft_size);
    split.push_back(static_cast<float>(std::cos(angle)));
    split.push_back(static_cast<float>(-std::sin(angle)));
  }
  std::vector<float> scratch(mel_batch::scratch_floats(lanes, fft_size) + 16);
  const auto at = reinterpret_cast<std::uintptr_t>(scratch.data());

  job.samples = samples.data();
  job.sample_count = samples.size();
  job.frames = out.rows;
  job.hop = config.hop_length;
  job.window_length = config.window_length;
  job.window = window.data();
  job.preemphasis_on = config.preemphasis.has_value();
  job.preemphasis = config.preemphasis.value_or(0.0f);
  job.scale = job.preemphasis_on && !config.normalized_samples ? 32768.0f : 1.0f;
  job.fft_size = fft_size;
  job.input_position = input_position.data();
  job.split_twiddles = split.data();
  job.bands = out.cols;
  job.band_first = bands.first.data();
  job.band_end = bands.end.data();
  job.band_offset = bands.offset.data();
  job.band_weights = bands.weights.data();
  job.floor = job.preemphasis_on ? 1e-10f : 1e-9f;
  job.ceiling = job.preemphasis_on ? std::numeric_limits<float>::infinity() : 1e9f;
  job.out = out.values.data();
  job.scratch = scratch.data() + ((64 - at % 64) % 64) / sizeof(float);
  rows(job);
#else
  (void)samples, (void)config, (void)window, (void)bands, (void)fft_size, (void)path, (void)out;
#endif
}

}  // namespace

FeaturePath mel_feature_path(const MelConfig& config, FeaturePath wanted) {
  const auto supported = supported_feature_paths();
  if (std::find(supported.begin(), supported.end(), wanted) == supported.end()) return FeaturePath::Baseline;
  if (!batch_radices(config_fft_size(config))) return FeaturePath::Baseline;
  return wanted;
}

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
  const std::vector<float> edge = band_edges(n_mels, fft_size, sample_rate, f_min, f_max);
  for (std::size_t m = 0; m < n_mels; ++m)
    for (std::size_t j = 0; j < bins; ++j) weights[m * bins + j] = band_weight(edge.data() + m, j);
  return weights;
}

FeatureMatrix compute_mel_features(std::span<const float> samples, const MelConfig& config) {
  return compute_mel_features(samples, config, best_feature_path());
}

FeatureMatrix compute_mel_features(std::span<const float> samples, const MelConfig& config, FeaturePath path) {
  FeatureMatrix out;
  out.cols = config.n_mels;
  out.rows = mel_frame_count(samples.size(), config);
  if (out.rows == 0) return out;
  out.values.resize(out.rows * out.cols);
  // Window, filterbank and FFT plan once per call, for every frame.
  const std::size_t n = config.window_length;
  const std::size_t fft_size = config_fft_size(config);
  const std::vector<float> window = make_window(config.window, n);
  const SparseBands bands(config.n_mels, fft_size, config);
  if (mel_feature_path(config, path) != FeaturePath::Baseline) {
    fill_batched(samples, config, window, bands, fft_size, path, out);
    return out;
  }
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
