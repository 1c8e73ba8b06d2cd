#include "audio/vad.h"

#include <utility>

namespace murmex::audio {

SmoothedVad::SmoothedVad(std::unique_ptr<VoiceActivityDetector> inner, std::size_t prefill_frames,
                         std::size_t hangover_frames, std::size_t onset_frames)
    : inner_(std::move(inner)),
      prefill_frames_(prefill_frames),
      hangover_frames_(hangover_frames),
      onset_frames_(onset_frames) {}

void SmoothedVad::remember(std::span<const float> frame) {
  const std::size_t capacity = prefill_frames_ + 1;
  std::vector<float> slot;
  if (frame_ring_.size() >= capacity) {
    slot = std::move(frame_ring_.front());
    frame_ring_.pop_front();
  }
  slot.assign(frame.begin(), frame.end());
  frame_ring_.push_back(std::move(slot));
  while (frame_ring_.size() > capacity) frame_ring_.pop_front();
}

Result<VadFrame> SmoothedVad::push_frame(std::span<const float> frame) {
  // The frame enters the ring even when the inner detector then fails on it, so
  // the pre-roll always reflects what the recorder actually saw.
  remember(frame);

  Result<bool> raw = inner_->is_voice(frame);
  if (!raw) return std::move(raw).take_error();
  const bool speech = *raw;
  last_raw_ = speech;

  if (in_speech_) {
    if (speech) {
      hangover_counter_ = hangover_frames_;
      return VadFrame::Speech(frame);
    }
    if (hangover_counter_ > 0) {
      --hangover_counter_;
      return VadFrame::Speech(frame);
    }
    in_speech_ = false;
    return VadFrame::Noise();
  }

  if (!speech) {
    onset_counter_ = 0;
    return VadFrame::Noise();
  }
  ++onset_counter_;
  if (onset_counter_ < onset_frames_) return VadFrame::Noise();

  in_speech_ = true;
  hangover_counter_ = hangover_frames_;
  onset_counter_ = 0;
  prefill_out_.clear();
  for (const std::vector<float>& held : frame_ring_) {
    prefill_out_.insert(prefill_out_.end(), held.begin(), held.end());
  }
  return VadFrame::Speech(prefill_out_);
}

Result<bool> SmoothedVad::is_voice(std::span<const float> frame) {
  Result<VadFrame> result = push_frame(frame);
  if (!result) return std::move(result).take_error();
  return result->is_speech();
}

void SmoothedVad::reset() {
  inner_->reset();
  frame_ring_.clear();
  prefill_out_.clear();
  hangover_counter_ = 0;
  onset_counter_ = 0;
  in_speech_ = false;
  last_raw_ = false;
}

}  // namespace murmex::audio
