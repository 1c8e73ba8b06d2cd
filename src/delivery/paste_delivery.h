// The last step of a dictation: the final transcript is expanded, split into
// text and field-jump steps and delivered to the focused application by the
// configured paste method, then optionally submitted and copied; usage is
// counted and the overlay and tray are reset.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app_context/app_handle.h"
#include "common/clock.h"
#include "common/result.h"
#include "platform/events.h"
#include "platform/key_synthesis.h"
#include "settings/app_settings.h"

namespace murmex::delivery {

inline constexpr platform::EventName kPasteErrorEvent = platform::PageEvents::kPasteError;
inline constexpr const char* kActionsLogTarget = "murmex_app_lib::actions";
inline constexpr std::uint64_t kAutoSubmitDelayMs = 50;
// An external script runs while the main thread waits for it; one that hangs
// is stopped after this long instead of freezing the program.
inline constexpr std::chrono::milliseconds kExternalScriptTimeLimit{10'000};

struct PasteRequest {
  std::string text;  // never empty
  Clock::TimePoint posted_at;
  // Reads the recording's stop generation, which every cancellation moves on;
  // empty: the request cannot be cancelled.
  std::function<std::uint64_t()> stop_generation;
  std::uint64_t generation_at_stop = 0;  // its value when the dictation stopped
  std::uint64_t word_count = 0;
  bool layout_commands = false;
  bool spoken_punctuation = false;
};

// Runs on the main thread; every outcome is reported through the log, the
// "paste-error" event and the overlay and tray.
void paste_transcription(const AppHandle& app, const PasteRequest& request);

// Hands one text to the configured external program as its one argument.
Status run_external_script(const AppHandle& app, const settings::AppSettings& settings, const std::string& text);

// Sends the auto-submit keys; the caller holds the input-synthesis facility.
Status send_auto_submit(platform::KeySynthesizer& keys, settings::AutoSubmitKey key);

}  // namespace murmex::delivery
