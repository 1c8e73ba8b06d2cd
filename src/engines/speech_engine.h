// The one interface every loaded speech engine is used through: batch
// transcription, the optional live-stream session, and what the engine
// reports about itself. Engines are made by the factory (engine_factory.h).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace murmex::engines {

namespace native {
class TranscribeCppSession;
struct ModelCapabilities;
}  // namespace native

// What one run takes from the program's settings.
struct RunOptions {
  std::string language{};  // the language intent, already resolved for the model
  bool translate_to_english = false;
  bool log_content = false;
  std::vector<std::string> custom_words{};
  std::string model_label{};  // names the model in the log
};

// How a run ended: with a text, refused with an error (its display text), or
// in a crash the engine contained (its text).
struct RunOutcome {
  std::optional<std::string> text;
  std::optional<std::string> error;
  std::optional<std::string> crash;
};

class SpeechEngine {
 public:
  virtual ~SpeechEngine() = default;

  // The start of a failed run's message ("Parakeet", "transcribe-cpp", ...).
  virtual std::string_view name() const = 0;
  // Transcribes 16 kHz mono samples. May throw; the caller contains it.
  virtual RunOutcome transcribe(std::span<const float> samples, const RunOptions& options) = 0;
  // Whether the text is a whisper model's, which gets whisper's clean-up.
  virtual bool whisper_output() const { return false; }

  // Whether the engine can run a live stream.
  virtual bool supports_streaming() const { return false; }
  // The speech-library session a live stream runs on; none for engines without one.
  virtual native::TranscribeCppSession* stream_session() { return nullptr; }
  // The compute back end the engine is bound to, when it reports one.
  virtual std::optional<std::string> bound_backend() const { return std::nullopt; }
  // The capabilities the model reported at load, when it reports them.
  virtual const native::ModelCapabilities* reported_capabilities() const { return nullptr; }

  // Releases what the engine holds (model, sessions); it cannot run after.
  virtual void unload() = 0;
};

}  // namespace murmex::engines
