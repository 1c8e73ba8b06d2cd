// Voice-activity detection: the detector interface the recorder filters frames
// through, and SmoothedVad, which turns raw per-frame decisions into speech
// segments with an onset delay, a pre-roll and a hangover.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/result.h"

namespace murmex::audio {

// 30 ms of 16 kHz mono audio: the unit every detector works on.
inline constexpr std::size_t kVadFrameSamples = 480;

// What a detector says about one frame. The samples of a Speech result are
// borrowed (the frame passed in, or the detector's own pre-roll buffer) and stay
// valid only until the next call on the same detector.
struct VadFrame {
  enum class Kind { Speech, Noise };

  Kind kind = Kind::Noise;
  std::span<const float> samples;

  static VadFrame Speech(std::span<const float> samples) { return {Kind::Speech, samples}; }
  static VadFrame Noise() { return {Kind::Noise, {}}; }
  bool is_speech() const { return kind == Kind::Speech; }
};

// Detectors are not thread-safe; the owner serialises every call.
class VoiceActivityDetector {
 public:
  virtual ~VoiceActivityDetector() = default;

  virtual Result<VadFrame> push_frame(std::span<const float> frame) = 0;
  virtual Result<bool> is_voice(std::span<const float> frame) = 0;
  // Only detectors that smooth over time have a hangover; others ignore it.
  virtual void set_hangover_frames(std::size_t frames) { (void)frames; }
  // The raw decision of the most recent frame, where the detector keeps one.
  virtual std::optional<bool> last_speech() const { return std::nullopt; }
  // Told of the frames (whole frames, in order) that the next calls will
  // bring, so a detector can do the work that does not depend on its state
  // for all of them at once. Only a hint: the decisions are the same with or
  // without it, and frames that then differ are decided as usual.
  virtual void look_ahead(std::span<const float> frames) { (void)frames; }
  virtual void reset() = 0;
};

class SmoothedVad final : public VoiceActivityDetector {
 public:
  SmoothedVad(std::unique_ptr<VoiceActivityDetector> inner, std::size_t prefill_frames,
              std::size_t hangover_frames, std::size_t onset_frames);

  Result<VadFrame> push_frame(std::span<const float> frame) override;
  Result<bool> is_voice(std::span<const float> frame) override;
  // Takes effect the next time a hangover starts; a running one keeps its length.
  void set_hangover_frames(std::size_t frames) override { hangover_frames_ = frames; }
  std::optional<bool> last_speech() const override { return last_raw_; }
  void look_ahead(std::span<const float> frames) override { inner_->look_ahead(frames); }
  void reset() override;

 private:
  void remember(std::span<const float> frame);

  std::unique_ptr<VoiceActivityDetector> inner_;
  std::size_t prefill_frames_;
  std::size_t hangover_frames_;
  std::size_t onset_frames_;

  // The last prefill_frames_ + 1 frames, oldest first. Buffers of dropped frames
  // are reused for new ones so steady-state filtering does not allocate.
  std::deque<std::vector<float>> frame_ring_;
  std::vector<float> prefill_out_;
  std::size_t hangover_counter_ = 0;
  std::size_t onset_counter_ = 0;
  bool in_speech_ = false;
  bool last_raw_ = false;
};

}  // namespace murmex::audio
