// The one interface every loaded speech engine is used through: batch
// transcription, the optional live stream, and what the engine reports about
// itself. Engines are made by the factory (engine_factory.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace murmex::engines {

// What a model reported it can do when it was loaded.
struct ModelCapabilities {
  std::vector<std::string> languages;
  bool supports_language_detect = false;
  bool supports_translate = false;
  bool supports_streaming = false;
};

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

// How soon live text should appear against how accurate it is. Engines whose
// decode window is fixed take every preference as Accurate.
enum class LatencyPreference { Fast, Balanced, Accurate };

// What a live stream takes from the program's settings. Never an initial
// prompt: custom words are for batch runs only.
struct StreamOptions {
  LatencyPreference latency = LatencyPreference::Accurate;
  std::string language{};  // the language intent, already resolved for the model
  bool translate_to_english = false;
  std::string model_label{};  // names the model in the log
  // Where the stream's own lines are logged: they belong with the caller's
  // live-preview lines, not the engine's.
  std::string_view log_target{};
};

// Where a stream stands after a feed or its finish.
struct StreamProgress {
  std::uint64_t input_received_ms = 0;   // audio taken in so far
  std::uint64_t committed_audio_ms = 0;  // audio whose text is committed
  std::uint64_t buffered_ms = 0;         // audio waiting to be decoded
  std::uint32_t revision = 0;
  bool text_changed = false;  // the texts are worth reading again
};

// The text of a stream: what is committed stays; the tentative tail after it
// may still change with the next feed.
struct StreamText {
  std::string committed;
  std::string tentative;
};

// One live stream on an engine, used from one thread. The engine runs nothing
// else while it is open, and must outlive it. Dropping it discards what it
// holds and gives the engine back.
class LiveStream {
 public:
  virtual ~LiveStream() = default;
  // Takes 16 kHz mono samples. A failed feed (its display text) leaves the stream open.
  virtual Result<StreamProgress> feed(std::span<const float> samples) = 0;
  // The texts as of the last feed or the finish.
  virtual StreamText text() = 0;
  // Decodes what is buffered; text() then holds the final texts. The engine is
  // given back whatever the outcome, and the stream takes no more samples.
  virtual Result<StreamProgress> finish() = 0;
  // Discards the stream's state without finishing it.
  virtual void cancel() = 0;
};

// A live stream begun, or why none was: the display text of a begin that
// failed, or neither when the model turned out not to stream (nothing failed).
struct StreamBegin {
  std::unique_ptr<LiveStream> stream;
  std::optional<std::string> error;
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

  // Whether the engine has live streams at all. One that has may still find
  // at begin_stream that its model does not stream.
  virtual bool supports_streaming() const { return false; }
  // Opens a live stream; at most one is open at a time. Only called when
  // supports_streaming() holds.
  virtual StreamBegin begin_stream(const StreamOptions& /*options*/) { return {}; }
  // The compute back end the engine is bound to, when it reports one.
  virtual std::optional<std::string> bound_backend() const { return std::nullopt; }
  // The capabilities the model reported at load, when it reports them.
  virtual const ModelCapabilities* reported_capabilities() const { return nullptr; }

  // Releases what the engine holds (model, sessions); it cannot run after.
  virtual void unload() = 0;
};

}  // namespace murmex::engines
