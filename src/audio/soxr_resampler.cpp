#include "audio/soxr_resampler.h"

#include <soxr.h>

#include <cmath>
#include <utility>

namespace murmex::audio {

Result<SoxrResampler> SoxrResampler::create(std::uint32_t in_hz, std::uint32_t out_hz, unsigned channels) {
  if (in_hz == 0 || out_hz == 0 || channels == 0) return Error{"invalid rates or channels"};
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  // One thread: every user already runs on a thread of its own.
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_t handle = soxr_create(in_hz, out_hz, channels, &error, &io, &quality, &runtime);
  if (error || handle == nullptr) {
    if (handle) soxr_delete(handle);
    return Error{error ? error : "unknown error"};
  }
  return SoxrResampler(handle, channels, static_cast<double>(out_hz) / in_hz);
}

SoxrResampler::SoxrResampler(soxr* handle, unsigned channels, double ratio)
    : soxr_(handle), channels_(channels), ratio_(ratio) {}

SoxrResampler::SoxrResampler(SoxrResampler&& other) noexcept
    : soxr_(std::exchange(other.soxr_, nullptr)),
      channels_(other.channels_),
      ratio_(other.ratio_),
      out_(std::move(other.out_)) {}

SoxrResampler& SoxrResampler::operator=(SoxrResampler&& other) noexcept {
  if (this != &other) {
    if (soxr_) soxr_delete(soxr_);
    soxr_ = std::exchange(other.soxr_, nullptr);
    channels_ = other.channels_;
    ratio_ = other.ratio_;
    out_ = std::move(other.out_);
  }
  return *this;
}

SoxrResampler::~SoxrResampler() {
  if (soxr_) soxr_delete(soxr_);
}

Result<std::span<float>> SoxrResampler::process(std::span<const float> input) {
  std::size_t frames = input.size() / channels_;
  const float* in = input.data();
  // soxr releases output in whole blocks, so one call may give nothing and the
  // next two blocks at once: room for twice the average plus slack, grown when
  // that was still too little.
  const auto wanted = (static_cast<std::size_t>(std::ceil(static_cast<double>(frames) * ratio_ * 2.0)) + 64) * channels_;
  if (out_.size() < wanted) out_.resize(wanted);
  std::size_t produced = 0;
  while (frames > 0) {
    std::size_t in_done = 0;
    std::size_t out_done = 0;
    soxr_error_t error = soxr_process(soxr_, in, frames, &in_done, out_.data() + produced * channels_,
                                      out_.size() / channels_ - produced, &out_done);
    if (error) return Error{error};
    produced += out_done;
    in += in_done * channels_;
    frames -= in_done;
    if (frames == 0) break;
    if (produced == out_.size() / channels_) {
      out_.resize(out_.size() * 2);
    } else if (in_done == 0 && out_done == 0) {
      return Error{"converter stalled"};
    }
  }
  return std::span<float>(out_.data(), produced * channels_);
}

Result<std::span<float>> SoxrResampler::drain() {
  if (out_.size() < 1024 * channels_) out_.resize(1024 * channels_);
  std::size_t produced = 0;
  for (;;) {
    std::size_t out_done = 0;
    soxr_error_t error = soxr_process(soxr_, nullptr, 0, nullptr, out_.data() + produced * channels_,
                                      out_.size() / channels_ - produced, &out_done);
    if (error) return Error{error};
    if (out_done == 0) break;
    produced += out_done;
    if (produced == out_.size() / channels_) out_.resize(out_.size() * 2);
  }
  return std::span<float>(out_.data(), produced * channels_);
}

}  // namespace murmex::audio
