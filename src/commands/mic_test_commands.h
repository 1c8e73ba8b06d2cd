// The settings page's microphone check: for a few seconds the microphone that
// dictation would use is opened on a recorder of its own, and its live level
// goes to the main window. Nothing is recorded.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "audio/recorder.h"
#include "audio/recording_manager.h"
#include "audio/visualizer.h"
#include "platform/page_event.h"
#include "common/clock.h"
#include "common/result.h"
#include "app_context/app_handle.h"

namespace murmex::commands {

using audio::AudioRecorder;
using audio::AudioRecordingManager;
using audio::LevelVector;

// How long a test runs unless it is stopped or replaced first.
inline constexpr Clock::Duration kMicTestDuration = std::chrono::seconds(6);

// One per process. The recorder slot is only swapped under the mutex; the
// recorder itself is closed outside it, so waiting for its worker never holds
// the lock. The generation tells a timer that fires whether its test still
// runs (a timer may already be running when a stop cancels it).
struct MicTestState {
  std::mutex mutex;                         // guards `recorder` and `timer`
  std::unique_ptr<AudioRecorder> recorder;  // present while a test runs
  std::optional<Clock::TimerId> timer;      // the running test's end, on the app's clock
  std::atomic<std::uint64_t> generation{0};
};

// Starts a test on the device dictation would use, ending a running one
// first. Errors: "recording" while dictation records (a running test goes on),
// or the recorder's open error ("No input device found", ...).
Status start_microphone_test(const AppHandle& app, const std::shared_ptr<MicTestState>& state,
                             const AudioRecordingManager& manager);
// Ends a running test; never fails.
void stop_microphone_test(const AppHandle& app, MicTestState& state);
// Ends the running test, if any, with "mic-test-ended".
void finish_microphone_test(const AppHandle& app, MicTestState& state);

using MicTestLevelEvent = platform::ValueEvent<platform::PageEvents::kMicTestLevel, float>;
using MicTestEndedEvent = platform::NullEvent<platform::PageEvents::kMicTestEnded>;

// The test recorder's level callback: the loudest band as "mic-test-level".
void emit_mic_test_level(const AppHandle& app, const LevelVector& levels);
// Its payload: the largest finite level (0 when none), clamped to 0..1, sent
// as a JSON number with a fraction part ("0.0", "0.4", "1.0").
MicTestLevelEvent mic_test_level(const LevelVector& levels);

// The timer of a test, kMicTestDuration after its start on the app's clock:
// ends the test if `generation` is still the current one. Holds the state weakly.
void mic_test_timer(const AppHandle& app, const std::weak_ptr<MicTestState>& state, std::uint64_t generation);

}  // namespace murmex::commands
