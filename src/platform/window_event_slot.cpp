#include "platform/window_event_slot.h"

#include <utility>

#include "common/log.h"
#include "common/thread.h"

namespace murmex::platform {

void WindowEventSlot::set(WindowEventHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

bool WindowEventSlot::report(const WindowEvent& event) const {
  WindowEventHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = handler_;
  }
  if (!handler) return false;
  try {
    return handler(event);
  } catch (...) {
    LOG_ERROR("murmex_app_lib::platform", "the window event handler failed: {}", describe_current_exception());
    return false;
  }
}

}  // namespace murmex::platform
