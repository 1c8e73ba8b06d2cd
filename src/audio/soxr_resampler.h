// libsoxr behind one small handle: a streaming converter of interleaved
// 32-bit float frames from one sample rate to another, at high quality on the
// calling thread. The recorder's frame resampler and the sound player use it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/result.h"

struct soxr;

namespace murmex::audio {

class SoxrResampler {
 public:
  // Errors carry libsoxr's text.
  static Result<SoxrResampler> create(std::uint32_t in_hz, std::uint32_t out_hz, unsigned channels);

  SoxrResampler(SoxrResampler&& other) noexcept;
  SoxrResampler& operator=(SoxrResampler&& other) noexcept;
  SoxrResampler(const SoxrResampler&) = delete;
  SoxrResampler& operator=(const SoxrResampler&) = delete;
  ~SoxrResampler();

  // Converts `input` (whole interleaved frames) and returns what the converter
  // releases, which may be nothing yet: it keeps a delay line between calls.
  // The view stays valid until the next call.
  Result<std::span<float>> process(std::span<const float> input);
  // At the end of the input: everything the converter still holds.
  Result<std::span<float>> drain();

 private:
  SoxrResampler(soxr* handle, unsigned channels, double ratio);

  soxr* soxr_ = nullptr;
  unsigned channels_ = 1;
  double ratio_ = 1.0;  // output frames per input frame
  std::vector<float> out_;
};

}  // namespace murmex::audio
