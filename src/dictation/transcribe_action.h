// The dictation row of the action table: its start prepares and starts a
// recording (model load, recorder warm-up, tray and overlay, live stream,
// microphone and start sound) and tells the user why when it cannot; its
// stop shows at once that dictation ended and hands the rest to the stop task.
// The coordinator runs both on its own thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app_context/app_handle.h"
#include "common/clock.h"
#include "dictation/services.h"
#include "shortcuts/handler.h"

namespace murmex::dictation {

// How long the error card stays up after a failed start.
inline constexpr Clock::Duration kErrorCardTime = std::chrono::milliseconds(8000);
// In on-demand mode the start sound follows the opened microphone by this much.
inline constexpr Clock::Duration kOnDemandFeedbackDelay = std::chrono::milliseconds(100);

// "microphone_permission_denied", "no_input_device" or "unknown".
std::string classify_recording_error(std::string_view error_text);

// The report of a microphone lost while recording, taken off the sound
// system's thread onto a worker.
inline constexpr RuntimeNeeds kMicrophoneLossRuntimeNeeds{.workers = 1, .blocking = 0};

// The microphone's stream ended with an error while it ran (its device went
// away). During a recording the user is told at once, on the overlay's card
// for a missing microphone; what was heard stays and is delivered at the stop
// as any recording. Runs on a task of the app's runtime, never on the sound
// system's thread.
void report_microphone_lost(const AppHandle& app, const DictationServices& services, std::string_view error);

// Hides the recording overlay `delay` from now unless it was shown again meanwhile.
void hide_overlay_after_delay(const AppHandle& app, std::shared_ptr<DictationShell> shell, std::uint64_t generation,
                              Clock::Duration delay);

class TranscribeAction final : public shortcuts::ShortcutAction {
 public:
  TranscribeAction(std::shared_ptr<const DictationServices> services, bool post_process)
      : services_(std::move(services)), post_process_(post_process) {}
  void start(const AppHandle& app, std::string_view binding_id, std::string_view hotkey) override;
  void stop(const AppHandle& app, std::string_view binding_id, std::string_view hotkey) override;
  bool post_process() const { return post_process_; }

 private:
  void report_start_failure(const AppHandle& app, const std::string& error);

  std::shared_ptr<const DictationServices> services_;
  bool post_process_;
};

}  // namespace murmex::dictation
