#include "platform/linux/x11/x11_window_focus.h"

#include <thread>
#include <vector>

#include "platform/linux/x11/x11_headers.h"

namespace murmex::platform::x11 {
namespace {

// How long bring_to_foreground waits to see the window manager act on the
// request before it says the request was not granted.
constexpr auto kGrantLimit = std::chrono::milliseconds(500);
constexpr auto kGrantPoll = std::chrono::milliseconds(10);

// A property of 32-bit items as a list; empty when absent or of another type.
std::vector<unsigned long> read_property(Display* d, Window window, Atom property, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(d, window, property, 0, 1024, False, type, &actual, &format, &count, &after, &data) ==
          Success &&
      actual == type && format == 32 && data) {
    auto* items = reinterpret_cast<unsigned long*>(data);  // Xlib widens 32-bit items to long
    out.assign(items, items + count);
  }
  if (data) XFree(data);
  return out;
}

}  // namespace

Result<std::shared_ptr<X11WindowFocus>> X11WindowFocus::open(const std::string& display) {
  auto connection = X11Display::open(display);
  if (!connection) return std::move(connection).take_error();
  return std::shared_ptr<X11WindowFocus>(new X11WindowFocus(std::move(connection).value()));
}

bool X11WindowFocus::exists_locked(WindowHandle window) const {
  if (window == 0) return false;
  XWindowAttributes attributes;
  const bool read = XGetWindowAttributes(display_->get(), static_cast<Window>(window), &attributes) != 0;
  const bool failed = display_->sync_and_take_error().has_value();
  return read && !failed;
}

WindowHandle X11WindowFocus::active_locked() const {
  Display* d = display_->get();
  auto active = read_property(d, display_->root(), display_->atom("_NET_ACTIVE_WINDOW"), XA_WINDOW);
  (void)display_->sync_and_take_error();
  if (!active.empty()) return active.front();
  if (manager_supports_active_window()) return 0;  // the manager says no window is active
  Window focus = None;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  if (focus == None || focus == PointerRoot || focus == display_->root()) return 0;
  return focus;
}

bool X11WindowFocus::manager_supports_active_window() const {
  const Atom active = display_->atom("_NET_ACTIVE_WINDOW");
  for (unsigned long atom : read_property(display_->get(), display_->root(), display_->atom("_NET_SUPPORTED"), XA_ATOM)) {
    if (atom == active) return true;
  }
  return false;
}

WindowHandle X11WindowFocus::foreground_window() const {
  std::lock_guard lock(mutex_);
  return active_locked();
}

bool X11WindowFocus::window_exists(WindowHandle window) const {
  std::lock_guard lock(mutex_);
  return exists_locked(window);
}

WindowHandle X11WindowFocus::focused_control(WindowHandle window) const {
  std::lock_guard lock(mutex_);
  if (!exists_locked(window)) return 0;
  Display* d = display_->get();
  Window focus = None;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  // Climb from the focused window: when `window` is on the way up, the
  // focused one is a control of it.
  for (Window at = focus; at != None && at != PointerRoot;) {
    if (at == static_cast<Window>(window)) return focus;
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, at, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (at == root) break;
    at = parent;
  }
  (void)display_->sync_and_take_error();
  return window;
}

bool X11WindowFocus::bring_to_foreground(WindowHandle window) {
  std::lock_guard lock(mutex_);
  if (!exists_locked(window)) return false;
  Display* d = display_->get();
  const auto target = static_cast<Window>(window);
  if (manager_supports_active_window()) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = display_->atom("_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    // Source 2 (a pager): the request stands for the user's own choice, which
    // window managers let through their focus-stealing prevention.
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = static_cast<long>(active_locked());
    XSendEvent(d, display_->root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(d);
    // The manager acts in its own time; the answer is whether it did.
    const auto deadline = std::chrono::steady_clock::now() + kGrantLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (active_locked() == window) return true;
      std::this_thread::sleep_for(kGrantPoll);
    }
    return active_locked() == window;
  }
  XRaiseWindow(d, target);
  XSetInputFocus(d, target, RevertToParent, CurrentTime);
  if (display_->sync_and_take_error()) return false;
  return active_locked() == window;
}

}  // namespace murmex::platform::x11
