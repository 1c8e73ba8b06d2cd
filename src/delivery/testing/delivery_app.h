// An application handle for delivery tests: the simulated desktop with a
// manual clock, a focused window whose control is a simulated text field
// typed into by the simulated key synthesis, a clipboard, a process launcher
// with scripted programs, and an event sink that keeps what it is sent.
#pragma once

#include <functional>
#include <memory>

#include "app_context/app_handle.h"
#include "common/testing/test_files.h"
#include "platform/sim/recording_event_sink.h"
#include "platform/sim/sim_clipboard.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_process_launcher.h"
#include "platform/sim/sim_window_focus.h"

namespace murmex::delivery::testing {

inline constexpr platform::WindowHandle kEditorWindow = 100;
inline constexpr platform::WindowHandle kEditorControl = 101;

struct DeliveryApp {
  // The input-synthesis facility is initialised unless told otherwise.
  explicit DeliveryApp(bool initialize_input = true);

  // Runs `work` on its own thread and moves the manual clock forward one
  // millisecond at a time whenever it sleeps, until it returns; the fixed
  // waits of the code under test thus show up exactly in the key log.
  void run_on_clock(const std::function<void()>& work);
  // Turns on field-session tracking (the typed-expansion monitor's flags).
  void track_field_sessions(bool on = true);

  test_support::ScratchDir scratch{"murmex-delivery"};
  std::shared_ptr<ManualClock> clock;
  std::shared_ptr<platform::sim::SimDesktop> desktop;
  std::shared_ptr<platform::sim::RecordingEventSink> events;
  std::shared_ptr<platform::sim::SimWindowFocus> windows;
  std::shared_ptr<platform::sim::SimClipboard> clipboard;
  std::shared_ptr<platform::sim::SimProcessLauncher> launcher;
  std::shared_ptr<platform::sim::SimKeyboard> keyboard;
  std::shared_ptr<platform::sim::SimTextField> field;
  std::unique_ptr<AppHandle> app;
};

}  // namespace murmex::delivery::testing
