#include "delivery/testing/delivery_app.h"

#include <atomic>

#include "common/thread.h"
#include "delivery/synthetic_input.h"

namespace murmex::delivery::testing {

DeliveryApp::DeliveryApp(bool initialize_input)
    : clock(std::make_shared<ManualClock>()),
      desktop(std::make_shared<platform::sim::SimDesktop>()),
      events(std::make_shared<platform::sim::RecordingEventSink>()),
      windows(std::make_shared<platform::sim::SimWindowFocus>()),
      clipboard(std::make_shared<platform::sim::SimClipboard>()),
      launcher(std::make_shared<platform::sim::SimProcessLauncher>()),
      keyboard(std::make_shared<platform::sim::SimKeyboard>(clock, clipboard)),
      field(std::make_shared<platform::sim::SimTextField>()) {
  desktop->set_data_root(scratch.path());
  windows->open_window(kEditorWindow);
  windows->set_foreground(kEditorWindow);
  windows->set_focused_control(kEditorWindow, kEditorControl);
  keyboard->set_window_focus(windows);
  keyboard->attach_field(kEditorControl, field);
  auto platform = platform::sim::make_platform(desktop);
  platform.events = events;
  platform.window_focus = windows;
  platform.clipboard = clipboard;
  platform.launcher = launcher;
  platform.key_synthesis = keyboard;
  app = std::make_unique<AppHandle>(std::move(platform), clock, std::make_shared<StoreRegistry>(clock));
  if (initialize_input) initialize_input_synthesis(*app);
}

void DeliveryApp::run_on_clock(const std::function<void()>& work) {
  std::atomic<bool> done{false};
  auto worker = spawn_named("delivery-test-work", [&] {
    work();
    done.store(true);
  });
  while (!done.load()) {
    if (clock->wait_for_sleepers(1, std::chrono::milliseconds(5))) clock->advance(std::chrono::milliseconds(1));
  }
  if (worker) (void)worker->join();
}

void DeliveryApp::track_field_sessions(bool on) {
  auto flags = app_state<text::TypedExpanderFlags>(*app);
  flags->running.store(on);
  flags->mouse_input.store(on);
}

}  // namespace murmex::delivery::testing
