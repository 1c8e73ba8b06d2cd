#include "dictation/chat_dictation.h"

#include <exception>
#include <optional>
#include <vector>

#include "common/log.h"
#include "common/unicode.h"
#include "history/usage_counter.h"
#include "settings/settings_service.h"
#include "text/phrase_expansion.h"
#include "text/transcript_cleanup.h"

namespace murmex::dictation {
namespace {

// Ends the chat stream mode however the capture ends, a throw included: a
// mode left on would keep every later hotkey dictation from typing live.
class ChatStreamModeOff {
 public:
  explicit ChatStreamModeOff(TranscriptionControl& transcription) : transcription_(transcription) {}
  ~ChatStreamModeOff() { (void)end(); }
  ChatStreamModeOff(const ChatStreamModeOff&) = delete;
  ChatStreamModeOff& operator=(const ChatStreamModeOff&) = delete;

  // Switches the mode off now; whether it was on.
  bool end() {
    if (ended_) return false;
    ended_ = true;
    return transcription_.set_chat_stream_mode(false);
  }

 private:
  TranscriptionControl& transcription_;
  bool ended_ = false;
};

}  // namespace

Result<std::shared_ptr<ChatDictation>> ChatDictation::create(const AppHandle& app,
                                                             std::shared_ptr<const DictationServices> services,
                                                             std::shared_ptr<history::UsageCounter> usage) {
  if (!services) return Error{"chat dictation has no dictation services"};
  if (!services->recording) return Error{"chat dictation has no recorder"};
  if (!services->transcription) return Error{"chat dictation has no transcription service"};
  if (!services->models) return Error{"chat dictation has no model catalog"};
  return std::shared_ptr<ChatDictation>(new ChatDictation(app, std::move(services), std::move(usage)));
}

Status ChatDictation::start() {
  RecordingControl& recording = *services_->recording;
  TranscriptionControl& transcription = *services_->transcription;
  // Loaded by the time the stop transcribes; the start does not wait for it.
  transcription.initiate_model_load();
  const settings::AppSettings settings = settings::get_settings(app_);
  const std::optional<models::ModelInfo> model = services_->models(settings.selected_model);
  const bool streaming = model && model->supports_streaming;

  // The mode goes on before the stream can see a sample, so not even its first
  // words are typed into the focused field.
  bool mode_before = false;
  bool began_stream = false;
  if (streaming) {
    mode_before = transcription.set_chat_stream_mode(true);
    began_stream = transcription.start_stream();
  }
  // Voice activity is always on for chat dictation, whatever the setting.
  const audio::VadMode mode = streaming ? audio::VadMode::Streaming : audio::VadMode::Normal;
  Status started = recording.try_start_recording(kChatDictateBinding, mode);
  if (started) {
    LOG_DEBUG(kChatDictateLogTarget, "chat_dictate_start: recording started (streaming={})", streaming);
    return started;
  }
  // Refused: a stream this start began goes again. One that was already
  // running belongs to the dictation that holds the recorder, which keeps it,
  // and keeps the mode it had.
  if (streaming) {
    if (began_stream) transcription.cancel_stream_worker();
    transcription.set_chat_stream_mode(began_stream ? false : mode_before);
  }
  return started;
}

Result<std::string> ChatDictation::capture_and_transcribe(std::uint64_t generation) {
  RecordingControl& recording = *services_->recording;
  TranscriptionControl& transcription = *services_->transcription;
  // Switching the mode off cannot disturb a hotkey dictation's stream: only a
  // chat start switches it on.
  ChatStreamModeOff mode_off(transcription);
  const settings::AppSettings settings = settings::get_settings(app_);
  std::optional<std::vector<float>> samples = recording.stop_recording(kChatDictateBinding, generation, settings);
  if (!samples) {
    LOG_DEBUG(kChatDictateLogTarget, "chat_dictate_stop: no active chat recording / no samples");
    // A stream left from a chat start whose recording went away (cancelled)
    // is this dictation's to stop; one that runs without the mode belongs to
    // a hotkey dictation and is left alone.
    if (mode_off.end()) transcription.cancel_stream_worker();
    return std::string();
  }
  if (samples->empty()) {
    LOG_DEBUG(kChatDictateLogTarget, "chat_dictate_stop: recording produced no samples");
    transcription.cancel_stream_worker();
    return std::string();
  }
  const text::CleanupSettings cleanup = text::cleanup_settings_from(settings);
  Result<std::optional<std::string>> live = transcription.finalize_live_stream();
  if (!live) return std::move(live).take_error();
  if (live->has_value()) {
    std::string cleaned = text::clean_transcript_text(std::move(**live), cleanup, false);
    if (!unicode::trim(cleaned).empty()) return cleaned;
  }
  Result<transcription::EngineText> batch = transcription.transcribe(std::move(*samples), settings);
  if (!batch) return std::move(batch).take_error();
  return text::clean_transcript_text(std::move(batch->text), cleanup, batch->custom_words_in_prompt);
}

Result<std::string> ChatDictation::stop() {
  // Read before anything waits: a cancellation from here on ends the recorder's tail early.
  const std::uint64_t generation = services_->recording->current_stop_generation();
  Result<std::string> captured = [&]() -> Result<std::string> {
    try {
      return capture_and_transcribe(generation);
    } catch (const std::exception& e) {
      return make_error("chat dictation task failed: {}", e.what());
    } catch (...) {
      return Error{"chat dictation task failed: unknown error"};
    }
  }();
  if (!captured) return captured;

  // Counted before the punctuation pass: the words the user spoke.
  const std::uint64_t words = unicode::split_white_space(*captured).size();
  if (usage_) history::record_usage(*usage_, usage_->clock().now(), words, {});

  std::string text = chat_punctuation_pass(std::move(captured).value(), settings::get_settings(app_));
  return std::string(unicode::trim(text));
}

std::string chat_punctuation_pass(std::string text, const settings::AppSettings& settings) {
  const bool spoken = settings.punctuation_mode == settings::DictationPunctuation::Spoken;
  if (!spoken && !settings.voice_layout_commands) return text;
  // No library: a spoken trigger comes back as said, never as its expansion.
  static const text::PhraseSet kNoPhrases;
  text::ExpansionContext context;
  return text::expand_phrases_to_text(text, kNoPhrases, true, spoken, context);
}

}  // namespace murmex::dictation
