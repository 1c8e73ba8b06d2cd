#include "audio/frame_resampler.h"

#include <cmath>

#include "audio/soxr_resampler.h"

namespace murmex::audio {
namespace {

class SoxrConverter final : public RateConverter {
 public:
  explicit SoxrConverter(SoxrResampler soxr) : soxr_(std::move(soxr)) {}
  Result<std::span<const float>> process(std::span<const float> chunk) override {
    auto out = soxr_.process(chunk);
    if (!out) return make_error("Resampling failed: {}", out.error());
    return std::span<const float>(*out);
  }

 private:
  SoxrResampler soxr_;
};

}  // namespace

Result<std::unique_ptr<RateConverter>> make_soxr_converter(std::uint32_t in_hz, std::uint32_t out_hz) {
  auto soxr = SoxrResampler::create(in_hz, out_hz, 1);
  if (!soxr) return make_error("Failed to create resampler");
  return std::unique_ptr<RateConverter>(std::make_unique<SoxrConverter>(std::move(soxr).value()));
}

Result<FrameResampler> FrameResampler::create(std::uint32_t in_hz, std::uint32_t out_hz,
                                              std::chrono::milliseconds frame_duration) {
  if (out_hz == 0 || frame_duration.count() <= 0) return make_error("Failed to create resampler");
  const auto frame_samples =
      static_cast<std::size_t>(std::llround(static_cast<double>(out_hz) * frame_duration.count() / 1000.0));
  if (frame_samples == 0) return make_error("Failed to create resampler");
  if (in_hz == out_hz) return FrameResampler(nullptr, frame_samples);
  auto converter = make_soxr_converter(in_hz, out_hz);
  if (!converter.ok()) return std::move(converter).take_error();
  return FrameResampler(std::move(*converter), frame_samples);
}

FrameResampler::FrameResampler(std::unique_ptr<RateConverter> converter, std::size_t frame_samples)
    : converter_(std::move(converter)),
      frame_samples_(frame_samples),
      in_buf_(converter_ ? kChunkIn : 0),
      pending_(frame_samples) {}

}  // namespace murmex::audio
