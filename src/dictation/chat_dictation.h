// Chat dictation: plain speech to text for a text box of the program's own
// pages. It records through the same recorder and transcribes with the same
// service and model as a hotkey dictation, but bypasses the coordinator: no
// overlay, sound, mute, recording file, history row or paste. The two share
// the recorder, so whichever starts second is refused.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app_context/app_handle.h"
#include "common/result.h"
#include "dictation/services.h"

namespace murmex::history {
class UsageCounter;
}

namespace murmex::dictation {

inline constexpr const char* kChatDictateLogTarget = "murmex_app_lib::commands::chat_dictate";
// The recorder keeps a recording with the id that started it; a chat stop
// only ever takes a recording held under this one.
inline constexpr std::string_view kChatDictateBinding = "chat_dictate";

class ChatDictation {
 public:
  // Reads the recorder, the transcription service and the model lookup from
  // `services` at every call (they are the hotkey dictation's own). Fails when
  // one of them is missing: that is a start-up error, never a reply to a page.
  // Without `usage` nothing is counted.
  static Result<std::shared_ptr<ChatDictation>> create(const AppHandle& app,
                                                       std::shared_ptr<const DictationServices> services,
                                                       std::shared_ptr<history::UsageCounter> usage);

  // Starts loading the selected model in the background and starts a
  // recording under the chat binding, with the live stream when the model
  // streams. A refusal is the recorder's text, unchanged.
  Status start();

  // Stops the chat recording and returns its transcript, trimmed; blocks for
  // the recorder, the live stream's last text (at most 30 s on the app's
  // clock) and the transcription, so it belongs on the blocking pool. Without
  // a chat recording, an empty capture or an empty transcript: an empty text.
  Result<std::string> stop();

 private:
  ChatDictation(const AppHandle& app, std::shared_ptr<const DictationServices> services,
                std::shared_ptr<history::UsageCounter> usage)
      : app_(app), services_(std::move(services)), usage_(std::move(usage)) {}

  // The recorder's stop, the live stream's end and the transcription.
  Result<std::string> capture_and_transcribe(std::uint64_t generation);

  AppHandle app_;
  std::shared_ptr<const DictationServices> services_;
  std::shared_ptr<history::UsageCounter> usage_;
};

// The punctuation pass of a chat transcript: with spoken punctuation or the
// voice layout commands on, spoken marks and line breaks become what they
// say, as in a pasted dictation, but no phrase is expanded and no field
// marker is made; otherwise the text is left as it is.
std::string chat_punctuation_pass(std::string text, const settings::AppSettings& settings);

}  // namespace murmex::dictation
