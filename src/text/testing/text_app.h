// An application handle for tests of the text subsystem: the simulated
// desktop with a scratch data folder, a manual clock, its own settings store,
// an event sink that keeps what it is sent, windows and a clipboard.
#pragma once

#include <memory>

#include "app_context/app_handle.h"
#include "common/testing/test_files.h"
#include "platform/sim/recording_event_sink.h"
#include "platform/sim/sim_clipboard.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_window_focus.h"

namespace murmex::text::testing {

struct TextApp {
  TextApp();

  test_support::ScratchDir scratch{"murmex-text"};
  std::shared_ptr<platform::sim::SimDesktop> desktop;
  std::shared_ptr<platform::sim::RecordingEventSink> events;
  std::shared_ptr<platform::sim::SimWindowFocus> windows;
  std::shared_ptr<platform::sim::SimClipboard> clipboard;
  std::shared_ptr<ManualClock> clock;
  std::unique_ptr<AppHandle> app;
};

}  // namespace murmex::text::testing
