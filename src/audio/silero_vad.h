// The Silero voice-activity model on ONNX Runtime: SileroModel runs the network
// one 30 ms frame at a time and carries its recurrent state between frames;
// SileroVad turns its speech probability into a yes/no decision.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <utility>

#include "audio/vad.h"
#include "common/result.h"

namespace murmex::audio {

class SileroModel {
 public:
  // Loads the model and checks that it has the tensors the runner feeds and reads.
  static Result<SileroModel> create(const std::filesystem::path& model_path, std::int64_t sample_rate);

  SileroModel(SileroModel&&) noexcept;
  SileroModel& operator=(SileroModel&&) noexcept;
  ~SileroModel();

  // Speech probability of one frame of kVadFrameSamples samples. On failure the
  // recurrent state is left as it was before the call.
  Result<float> compute(std::span<const float> frame);
  // Zeroes the recurrent state, so the next frame is scored as if it were the first.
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
  void reset() override { model_.reset(); }

 private:
  SileroVad(SileroModel model, float threshold) : model_(std::move(model)), threshold_(threshold) {}
  Result<bool> classify(std::span<const float> frame);

  SileroModel model_;
  float threshold_;
};

}  // namespace murmex::audio
