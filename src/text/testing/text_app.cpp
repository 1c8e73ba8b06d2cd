#include "text/testing/text_app.h"

namespace murmex::text::testing {

TextApp::TextApp()
    : desktop(std::make_shared<platform::sim::SimDesktop>()),
      events(std::make_shared<platform::sim::RecordingEventSink>()),
      windows(std::make_shared<platform::sim::SimWindowFocus>()),
      clipboard(std::make_shared<platform::sim::SimClipboard>()),
      clock(std::make_shared<ManualClock>()) {
  desktop->set_data_root(scratch.path());
  auto platform = platform::sim::make_platform(desktop);
  platform.events = events;
  platform.window_focus = windows;
  platform.clipboard = clipboard;
  app = std::make_unique<AppHandle>(std::move(platform), clock, std::make_shared<StoreRegistry>(clock));
}

}  // namespace murmex::text::testing
