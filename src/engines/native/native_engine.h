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
  bool supports_streaming() const override { return loaded_.capabilities.supports_streaming; }
  TranscribeCppSession* stream_session() override { return loaded_.session.get(); }
  std::optional<std::string> bound_backend() const override;
  const ModelCapabilities* reported_capabilities() const override { return &loaded_.capabilities; }
  void unload() override;

 private:
  LoadedTranscribeModel loaded_;
};

}  // namespace murmex::engines::native
