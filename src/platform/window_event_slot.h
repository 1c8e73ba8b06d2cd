// The one handler a window host hands its windows' events to, kept the same
// way by every host: replaced from any thread, called on the main thread.
#pragma once

#include <mutex>

#include "platform/window_host.h"

namespace murmex::platform {

class WindowEventSlot {
 public:
  // Null: none, and every close request closes its window.
  void set(WindowEventHandler handler);
  // What the handler answers; false when there is none or it threw (logged):
  // nothing may unwind into the window system's own dispatch. The handler
  // runs outside the slot's lock, so it may replace itself.
  bool report(const WindowEvent& event) const;

 private:
  mutable std::mutex mutex_;
  WindowEventHandler handler_;
};

}  // namespace murmex::platform
