// The speech library's models as engines of the common interface.
#pragma once

#include <memory>

#include "engines/speech_engine.h"
#include "engines/native/native_model.h"

namespace murmex::engines::native {

class NativeEngine final : public SpeechEngine {
 public:
  explicit NativeEngine(LoadedTranscribeModel loaded) : loaded_(std::move(loaded)) {}

  std::string_view name() const override { return "transcribe-cpp"; }
  RunOutcome transcribe(std::span<const float> samples, const RunOptions& options) override;
  bool whisper_output() const override;
  // Every model of the library may stream; whether this one does, it tells at begin.
  bool supports_streaming() const override { return true; }
  StreamBegin begin_stream(const StreamOptions& options) override;
  std::optional<std::string> bound_backend() const override;
  const ModelCapabilities* reported_capabilities() const override { return &loaded_.capabilities; }
  void unload() override;

  // The model's session, for measuring the library's own run beside the engine's; none after unload().
  TranscribeCppSession* session() const { return loaded_.session.get(); }

 private:
  LoadedTranscribeModel loaded_;
};

}  // namespace murmex::engines::native
