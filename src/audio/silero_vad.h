// The Silero voice-activity model on ONNX Runtime: SileroModel runs the network
// one 30 ms frame at a time and carries its recurrent state between frames;
// SileroVad turns its speech probability into a yes/no decision.
//
// A backlog of frames (audio queued faster than it was scored) can be scored
// ahead: the model's stateless front (spectrogram and convolutions) runs for
// all of them in one batched call, and each frame then only needs the small
// recurrent tail. The two parts are cut from the model by
// tools/models/split_silero_vad.py and sit beside it (see silero_part_path).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <utility>

#include "audio/vad.h"
#include "common/result.h"

namespace murmex::audio {

// The file of one part of the cut model beside `model_path`: for
// ".../silero_vad_v4.onnx" and "front", ".../silero_vad_v4_front.onnx".
std::filesystem::path silero_part_path(const std::filesystem::path& model_path, const char* part);

class SileroModel {
 public:
  // Loads the model and checks that it has the tensors the runner feeds and reads.
  // At 16 kHz, also loads the cut parts when both are beside the model; without
  // them (or when they do not load) every frame runs the whole model.
  static Result<SileroModel> create(const std::filesystem::path& model_path, std::int64_t sample_rate);

  SileroModel(SileroModel&&) noexcept;
  SileroModel& operator=(SileroModel&&) noexcept;
  ~SileroModel();

  // Speech probability of one frame of kVadFrameSamples samples. On failure the
  // recurrent state is left as it was before the call.
  // A frame that look_ahead has prepared (the next one it holds, equal sample
  // for sample) runs only the recurrent tail; any other frame drops what is
  // held and runs the whole model.
  Result<float> compute(std::span<const float> frame);
  // Prepares the frames in `frames` (a whole number of frames, in the order
  // compute will be given them) with one batched run of the front, replacing
  // whatever was held. Does nothing for fewer frames than batching pays for,
  // or without the cut parts. On failure nothing is held.
  Status look_ahead(std::span<const float> frames);
  // Whether the cut parts are loaded, so look_ahead can prepare frames.
  bool can_look_ahead() const;
  // How many prepared frames compute has not taken yet.
  std::size_t prepared_frames() const;
  // Zeroes the recurrent state, so the next frame is scored as if it were the
  // first. Prepared frames stay: the front has no state.
  void reset();

 private:
  struct Impl;
  explicit SileroModel(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

class SileroVad final : public VoiceActivityDetector {
 public:
  static Result<std::unique_ptr<SileroVad>> create(const std::filesystem::path& model_path, float threshold);

  Result<VadFrame> push_frame(std::span<const float> frame) override;
  Result<bool> is_voice(std::span<const float> frame) override;
  void look_ahead(std::span<const float> frames) override;
  void reset() override { model_.reset(); }

 private:
  SileroVad(SileroModel model, float threshold) : model_(std::move(model)), threshold_(threshold) {}
  Result<bool> classify(std::span<const float> frame);

  SileroModel model_;
  float threshold_;
};

}  // namespace murmex::audio
