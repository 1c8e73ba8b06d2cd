#include "audio/visualizer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <kiss_fft.h>
#include <kiss_fftr.h>

#include "common/number_format.h"

namespace murmex::audio {
namespace {

constexpr float kLowHz = 400.0f;
constexpr float kHighHz = 4000.0f;
constexpr float kFloorDb = -55.0f;
constexpr float kRangeDb = 47.0f;
constexpr float kGain = 1.3f;
constexpr float kCurve = 0.7f;

// Truncates toward zero; negative and NaN give 0 and values past the range the maximum,
// so an odd device rate can never turn into undefined behaviour here.
template <typename Float>
std::size_t saturating_index(Float value) {
  if (!(value > 0)) return 0;
  if (value >= static_cast<Float>(std::numeric_limits<std::size_t>::max()))
    return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(value);
}

}  // namespace

// The input is real, so a real-input transform gives the same bins 0..N/2 (all
// the bands use) as the complex one at about half the cost.
struct Visualizer::Fft {
  explicit Fft(std::size_t n)
      : cfg(kiss_fftr_alloc(static_cast<int>(n), 0, nullptr, nullptr)), in(n), out(n / 2 + 1) {}
  ~Fft() { kiss_fftr_free(cfg); }
  Fft(const Fft&) = delete;
  Fft& operator=(const Fft&) = delete;

  kiss_fftr_cfg cfg;
  std::vector<float> in;
  std::vector<kiss_fft_cpx> out;
};

std::size_t Visualizer::choose_window_size(std::uint32_t sample_rate) {
  const std::size_t target = saturating_index(std::round(static_cast<double>(sample_rate) / 30.0));
  std::size_t best = 256;
  for (std::size_t n : {256u, 512u, 1024u, 2048u}) {
    const std::size_t distance = n > target ? n - target : target - n;
    const std::size_t best_distance = best > target ? best - target : target - best;
    if (distance < best_distance) best = n;  // equal distance keeps the smaller size
  }
  return best;
}

Visualizer::Visualizer(std::uint32_t sample_rate)
    : window_size_(choose_window_size(sample_rate)), sample_rate_(sample_rate) {
  const std::size_t n = window_size_;
  fft_ = std::make_unique<Fft>(n);
  window_.resize(n);
  for (std::size_t i = 0; i < n; ++i)
    window_[i] = static_cast<float>(0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / n)));
  buffer_.resize(n);

  // The bands are spaced on a square law, narrow at the bottom where speech has
  // most of its detail. Computed in single precision so the bin edges are stable.
  const float rate = static_cast<float>(sample_rate_);
  const float low = std::min(rate / 2.0f, kLowHz);
  const float high = std::min(rate / 2.0f, kHighHz);
  const float span = high - low;
  const float size = static_cast<float>(n);
  const std::size_t nyquist_bin = n / 2;
  for (std::size_t b = 0; b < kLevelBands; ++b) {
    const float t0 = static_cast<float>(b) * 0.0625f;
    const float t1 = static_cast<float>(b + 1) * 0.0625f;
    const float f0 = t0 * t0 * span + low;
    const float f1 = t1 * t1 * span + low;
    std::size_t start = saturating_index(f0 * size / rate);
    std::size_t end = saturating_index(f1 * size / rate);
    if (end <= start) end = start + 1;
    bucket_ranges_[b] = {std::min(start, nyquist_bin), std::min(end, nyquist_bin)};
  }
}

Visualizer::~Visualizer() = default;
Visualizer::Visualizer(Visualizer&&) noexcept = default;
Visualizer& Visualizer::operator=(Visualizer&&) noexcept = default;

std::optional<LevelVector> Visualizer::feed(std::span<const float> samples) {
  const std::size_t n = window_size_;
  const std::size_t take = std::min(n - filled_, samples.size());
  std::copy_n(samples.begin(), take, buffer_.begin() + static_cast<std::ptrdiff_t>(filled_));
  filled_ += take;
  if (filled_ < n) return std::nullopt;
  // The rest of this chunk would be discarded with the buffer anyway.
  filled_ = 0;

  float sum = 0.0f;
  for (float x : buffer_) sum += x;
  const float mean = sum / static_cast<float>(n);
  for (std::size_t i = 0; i < n; ++i) fft_->in[i] = (buffer_[i] - mean) * window_[i];
  kiss_fftr(fft_->cfg, fft_->in.data(), fft_->out.data());

  LevelVector levels{};
  const std::size_t nyquist_bin = n / 2;
  for (std::size_t b = 0; b < kLevelBands; ++b) {
    const auto [start, end] = bucket_ranges_[b];
    if (!(start < end && end <= nyquist_bin)) continue;
    float power = 0.0f;
    for (std::size_t k = start; k < end; ++k) {
      const kiss_fft_cpx x = fft_->out[k];
      power += x.r * x.r + x.i * x.i;
    }
    const float average = power / static_cast<float>(end - start);
    const float db = average > 1e-12f ? 20.0f * std::log10(std::sqrt(average) / static_cast<float>(n)) : -80.0f;
    // fmin/fmax rather than std::min/max: a NaN must end up as a bound, not pass through.
    float level = std::fmin(1.0f, std::fmax(0.0f, (db - kFloorDb) / kRangeDb));
    level = std::fmin(1.0f, std::fmax(0.0f, std::pow(level * kGain, kCurve)));
    levels[b] = level;
  }
  for (std::size_t i = 1; i + 1 < kLevelBands; ++i)
    levels[i] = (levels[i - 1] * 0.15f + levels[i] * 0.7f) + levels[i + 1] * 0.15f;
  return levels;
}

void MicLevelCodec::write(json::Sink& sink, const MicLevelEvent& event) {
  sink.begin_array();
  for (float level : event.levels) sink.number(level);  // null when not finite
  sink.end_array();
}

json::TypeDescription MicLevelCodec::describe(json::TypeRegistry& types) {
  return json::describe<std::vector<std::optional<float>>>(types);
}

void emit_mic_level(const LevelVector& levels, bool overlay_shown, platform::EventSink& events) {
  if (!overlay_shown) return;
  // The overlay only loses one frame of bars if this fails; nothing to report.
  (void)platform::emit_to(events, "recording_overlay", MicLevelEvent{levels});
}

}  // namespace murmex::audio
