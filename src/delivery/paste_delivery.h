// The last step of a dictation: the planned text and field-jump steps are
// delivered to the focused application by the configured paste method, then
// optionally submitted and copied; usage is counted and the overlay and tray
// are reset.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app_context/app_handle.h"
#include "common/clock.h"
#include "common/runtime.h"
#include "common/result.h"
#include "delivery/delivery_hooks.h"
#include "platform/events.h"
#include "platform/page_event.h"
#include "platform/key_synthesis.h"
#include "settings/app_settings.h"
#include "text/delivery_plan.h"

namespace murmex::delivery {

// A paste that could not be typed; the pages tell the user.
using PasteErrorEvent = platform::NullEvent<platform::PageEvents::kPasteError>;
inline constexpr platform::EventName kPasteErrorEvent = PasteErrorEvent::kEvent;
inline constexpr const char* kActionsLogTarget = "murmex_app_lib::actions";
inline constexpr std::uint64_t kAutoSubmitDelayMs = 50;
// The whole run of the external script, output and exit alike; one that hangs
// is stopped after this long.
inline constexpr std::chrono::milliseconds kExternalScriptTimeLimit{10'000};

struct PasteRequest {
  // What to deliver, planned before the request was posted (text::finish_text);
  // its text is never empty.
  text::DeliveryPlan plan;
  // The phrases the plan was made with, which the phrase notice names; none:
  // the phrases of the ports when the paste runs.
  std::shared_ptr<const text::PhraseSet> phrases;
  Clock::TimePoint posted_at;
  // Reads the recording's stop generation, which every cancellation moves on;
  // empty: the request cannot be cancelled.
  std::function<std::uint64_t()> stop_generation;
  std::uint64_t generation_at_stop = 0;  // its value when the dictation stopped
  std::uint64_t word_count = 0;
  // Whether the overlay and the tray still show this request's dictation (no
  // newer one began since); when not, the paste leaves them alone. Empty:
  // they do.
  std::function<bool()> owns_overlay_and_tray = {};
  // Kept until the delivery has ended and released then: a delivery through
  // the external script ends on the blocking pool after paste_transcription
  // has returned, and whoever waits for the end holds its release.
  std::shared_ptr<void> held_while_delivering = {};
  // The dictation's settings, read once when it stopped; none: the stored
  // settings when the paste runs.
  std::shared_ptr<const settings::AppSettings> settings = {};
};

// The script deliveries' queue: one runs at a time.
inline constexpr RuntimeNeeds kPasteRuntimeNeeds{.workers = 0, .blocking = 1};

// Runs on the main thread; every outcome is reported through the log, the
// "paste-error" event, the ports' overlay and tray, and their usage recorder. With the external script the
// phrase notice goes out here, and the delivery itself (the script runs, field
// jumps between them, auto-submit, clipboard copy and the outcome) goes on a
// worker of the blocking pool, one script delivery after the other, so the
// main thread never waits for a script. The handle ends when the delivery has
// ended (at once for every other method); nobody needs to hold it.
Task<void> paste_transcription(const AppHandle& app, const DeliveryPorts& ports, const PasteRequest& request);

// Hands one text to the configured external program as its one argument.
Status run_external_script(const AppHandle& app, const settings::AppSettings& settings, const std::string& text);

// Sends the auto-submit keys; the caller holds the input-synthesis facility.
Status send_auto_submit(platform::KeySynthesizer& keys, settings::AutoSubmitKey key);

}  // namespace murmex::delivery
