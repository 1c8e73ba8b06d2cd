// An application handle for delivery tests: the simulated desktop with a
// manual clock, a focused window whose control is a simulated text field
// typed into by the simulated key synthesis, the user's keyboard, a
// clipboard, a process launcher with scripted programs, and an event sink
// that keeps what it is sent.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app_context/app_handle.h"
#include "common/testing/change_waiter.h"
#include "common/testing/test_files.h"
#include "common/log.h"
#include "delivery/delivery_hooks.h"
#include "delivery/delivery_state.h"
#include "phrases/phrase_manager.h"
#include "settings/app_settings.h"
#include "platform/sim/recording_event_sink.h"
#include "platform/sim/sim_clipboard.h"
#include "platform/sim/sim_input.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_process_launcher.h"
#include "platform/sim/sim_window_focus.h"

namespace murmex::delivery::testing {

inline constexpr platform::WindowHandle kEditorWindow = 100;
inline constexpr platform::WindowHandle kEditorControl = 101;

// Stands in for the layers above delivery and remembers what they were asked.
class ShellRecorder final : public UsageRecorder {
 public:
  struct Usage {
    Clock::WallTime at;
    std::uint64_t words;
    std::vector<std::int64_t> phrase_ids;
    bool operator==(const Usage&) const = default;
  };
  void record_usage(Clock::WallTime at, std::uint64_t word_count, std::vector<std::int64_t> phrase_ids) override;

  // What happened, in order: "jump next", "jump previous", "jump first 2",
  // "clear fields", "hide overlay", "tray idle".
  std::vector<std::string> calls() const;
  std::vector<Usage> usage() const;
  void note(std::string call);
  // The overlay state counter the shell would advance.
  std::atomic<std::uint64_t> overlay_state{0};

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<Usage> usage_;
};

struct DeliveryApp {
  // The input-synthesis facility is initialised unless told otherwise.
  explicit DeliveryApp(bool initialize_input = true);
  ~DeliveryApp();
  DeliveryApp(const DeliveryApp&) = delete;
  DeliveryApp& operator=(const DeliveryApp&) = delete;

  // Runs `work` on its own thread and moves the manual clock forward one
  // millisecond at a time whenever it sleeps, until it returns; the fixed
  // waits of the code under test thus show up exactly in the key log.
  void run_on_clock(const std::function<void()>& work);
  // Turns on field-session tracking (the typed-expansion monitor's flags).
  void track_field_sessions(bool on = true);
  // Notes in `shell` each field command the program ran, as field navigation
  // logs it: "jump next", "jump previous", "jump first 2", "clear fields".
  void wire_shell();
  // The delivery state, the usage counter, overlay and tray reporting to
  // `shell`, and the phrases of use_phrases (before it: the brand's starter
  // pack, without ids).
  DeliveryPorts ports() const;
  // A phrase library holding these phrases, with "next field" and "previous
  // field" as spoken field commands.
  void use_phrases(std::vector<phrases::StarterPhrase> phrases);
  void change_settings(const std::function<void(settings::AppSettings&)>& change);

  test_support::ScratchDir scratch{"murmex-delivery"};
  std::shared_ptr<ManualClock> clock;
  std::shared_ptr<platform::sim::SimDesktop> desktop;
  std::shared_ptr<platform::sim::RecordingEventSink> events;
  std::shared_ptr<platform::sim::SimWindowFocus> windows;
  std::shared_ptr<platform::sim::SimClipboard> clipboard;
  std::shared_ptr<platform::sim::SimProcessLauncher> launcher;
  std::shared_ptr<platform::sim::SimKeyboard> keyboard;
  std::shared_ptr<platform::sim::SimTextField> field;
  // The user's keys, which the field and the program's key state read.
  std::shared_ptr<platform::sim::SimInput> input = std::make_shared<platform::sim::SimInput>();
  std::shared_ptr<ShellRecorder> shell = std::make_shared<ShellRecorder>();
  std::shared_ptr<phrases::PhraseManager> phrase_library;
  std::unique_ptr<AppHandle> app;
  std::shared_ptr<DeliveryState> state;

 private:
  // Wakes run_on_clock when a sleeper arrives or the work ends.
  murmex::test_support::ChangeWaiter clock_moves_;
  std::shared_ptr<log::Output> field_commands_;
};

}  // namespace murmex::delivery::testing
