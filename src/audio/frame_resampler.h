// Turns microphone audio at the device rate into fixed 30 ms frames of 16 kHz
// mono samples, the unit the voice-activity detector and the recording work in.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "common/result.h"

namespace murmex::audio {

// A streaming sample-rate converter that always takes the same number of input
// samples per call and returns however many output samples it has ready. It keeps
// its delay line between calls; the returned view stays valid until the next call.
class RateConverter {
 public:
  virtual ~RateConverter() = default;
  virtual Result<std::span<const float>> process(std::span<const float> chunk) = 0;
};

// The libsoxr-backed converter used in the program: one channel, 32-bit floats.
Result<std::unique_ptr<RateConverter>> make_soxr_converter(std::uint32_t in_hz, std::uint32_t out_hz);

class FrameResampler {
 public:
  static constexpr std::size_t kChunkIn = 1024;

  // Builds the converter unless the rates are equal. Fails with "Failed to create
  // resampler" when no converter can be made or the frame would be empty.
  static Result<FrameResampler> create(std::uint32_t in_hz, std::uint32_t out_hz,
                                       std::chrono::milliseconds frame_duration);

  // `converter` may be null, meaning the input is already at the output rate.
  FrameResampler(std::unique_ptr<RateConverter> converter, std::size_t frame_samples);

  std::size_t frame_samples() const { return frame_samples_; }

  // Converts what it can and calls `sink(std::span<const float>)` once per
  // completed frame, in order. The span is only valid during the call.
  template <typename Sink>
  void push(std::span<const float> src, Sink&& sink);

  // Completes held input and the partial frame with zeros and emits the result.
  // The converter's delay line is kept: it carries into whatever follows.
  template <typename Sink>
  void finish(Sink&& sink);

 private:
  template <typename Sink>
  void emit_frames(std::span<const float> data, Sink& sink);
  template <typename Sink>
  void convert_chunk(std::span<const float> chunk, Sink& sink);

  std::unique_ptr<RateConverter> converter_;
  std::size_t frame_samples_;
  // Both are sized once to their full capacity; the *_len_ fields say how much is held.
  std::vector<float> in_buf_;
  std::size_t in_len_ = 0;
  std::vector<float> pending_;
  std::size_t pending_len_ = 0;
};

template <typename Sink>
void FrameResampler::push(std::span<const float> src, Sink&& sink) {
  if (!converter_) {
    emit_frames(src, sink);
    return;
  }
  while (!src.empty()) {
    if (in_len_ == 0 && src.size() >= kChunkIn) {
      // A whole chunk straight from the caller's buffer saves a copy.
      convert_chunk(src.first(kChunkIn), sink);
      src = src.subspan(kChunkIn);
      continue;
    }
    const std::size_t n = std::min(kChunkIn - in_len_, src.size());
    std::copy_n(src.begin(), n, in_buf_.begin() + static_cast<std::ptrdiff_t>(in_len_));
    in_len_ += n;
    src = src.subspan(n);
    if (in_len_ == kChunkIn) {
      in_len_ = 0;
      convert_chunk(in_buf_, sink);
    }
  }
}

template <typename Sink>
void FrameResampler::finish(Sink&& sink) {
  if (converter_ && in_len_ > 0) {
    std::fill(in_buf_.begin() + static_cast<std::ptrdiff_t>(in_len_), in_buf_.end(), 0.0f);
    in_len_ = 0;
    convert_chunk(in_buf_, sink);
  }
  if (pending_len_ > 0) {
    std::fill(pending_.begin() + static_cast<std::ptrdiff_t>(pending_len_), pending_.end(), 0.0f);
    pending_len_ = 0;
    sink(std::span<const float>(pending_));
  }
}

template <typename Sink>
void FrameResampler::convert_chunk(std::span<const float> chunk, Sink& sink) {
  // A failed call loses this chunk's output only; the next chunk goes on as usual.
  auto out = converter_->process(chunk);
  if (out.ok()) emit_frames(*out, sink);
}

template <typename Sink>
void FrameResampler::emit_frames(std::span<const float> data, Sink& sink) {
  while (!data.empty()) {
    if (pending_len_ == 0 && data.size() >= frame_samples_) {
      sink(data.first(frame_samples_));
      data = data.subspan(frame_samples_);
      continue;
    }
    const std::size_t n = std::min(frame_samples_ - pending_len_, data.size());
    std::copy_n(data.begin(), n, pending_.begin() + static_cast<std::ptrdiff_t>(pending_len_));
    pending_len_ += n;
    data = data.subspan(n);
    if (pending_len_ == frame_samples_) {
      pending_len_ = 0;
      sink(std::span<const float>(pending_));
    }
  }
}

}  // namespace murmex::audio
