// The window in front and the focused control against a private X server,
// first with no window manager (the server's input focus decides), then with
// the test acting as an EWMH window manager on the root window.
#include "platform/linux/x11/x11_window_focus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "common/thread.h"

#include "platform/linux/x11/testing/x_server_test.h"
#include "platform/linux/x11/x11_headers.h"

namespace murmex::platform::x11 {
namespace {

using test_support::XServerTest;

class X11Focus : public XServerTest {
 protected:
  unsigned long mapped_window(unsigned long parent = 0) {
    Display* d = user().display().get();
    const unsigned long w = XCreateSimpleWindow(d, parent ? parent : user().display().root(), 0, 0, 50, 50, 0, 0, 0);
    XSelectInput(d, w, StructureNotifyMask);
    XMapWindow(d, w);
    XEvent event;
    do XWindowEvent(d, w, StructureNotifyMask, &event);
    while (event.type != MapNotify);
    return w;
  }
  void set_root_property(const char* name, Atom type, const std::vector<long>& items) {
    Display* d = user().display().get();
    XChangeProperty(d, user().display().root(), user().display().atom(name), type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(items.data()), static_cast<int>(items.size()));
    XSync(d, False);
  }
};

TEST_F(X11Focus, WithoutAWindowManagerTheInputFocusIsTheWindowInFront) {
  auto focus = X11WindowFocus::open(display());
  ASSERT_TRUE(focus.ok()) << focus.error();
  const unsigned long editor = mapped_window();
  const unsigned long field = mapped_window(editor);
  const unsigned long other = mapped_window();

  EXPECT_TRUE((*focus)->bring_to_foreground(editor));
  EXPECT_EQ((*focus)->foreground_window(), editor);
  // The control with the focus inside the window, else the window itself.
  XSetInputFocus(user().display().get(), field, RevertToParent, CurrentTime);
  XSync(user().display().get(), False);
  EXPECT_EQ((*focus)->focused_control(editor), field);
  EXPECT_EQ((*focus)->focused_control(other), other);

  XDestroyWindow(user().display().get(), other);
  XSync(user().display().get(), False);
  EXPECT_FALSE((*focus)->window_exists(other));
  EXPECT_TRUE((*focus)->window_exists(editor));
  EXPECT_EQ((*focus)->focused_control(other), 0u);
  EXPECT_FALSE((*focus)->bring_to_foreground(other));
}

TEST_F(X11Focus, AWindowManagersActiveWindowIsTheWindowInFront) {
  auto focus = X11WindowFocus::open(display());
  ASSERT_TRUE(focus.ok()) << focus.error();
  const unsigned long shown = mapped_window();
  const unsigned long focused = mapped_window();
  XSetInputFocus(user().display().get(), focused, RevertToParent, CurrentTime);
  set_root_property("_NET_SUPPORTED", XA_ATOM, {static_cast<long>(user().display().atom("_NET_ACTIVE_WINDOW"))});
  set_root_property("_NET_ACTIVE_WINDOW", XA_WINDOW, {static_cast<long>(shown)});
  EXPECT_EQ((*focus)->foreground_window(), shown);
  // A manager that says no window is active means none, whatever has the focus.
  set_root_property("_NET_ACTIVE_WINDOW", XA_WINDOW, {});
  EXPECT_EQ((*focus)->foreground_window(), 0u);
  Display* d = user().display().get();
  XDeleteProperty(d, user().display().root(), user().display().atom("_NET_SUPPORTED"));
  XDeleteProperty(d, user().display().root(), user().display().atom("_NET_ACTIVE_WINDOW"));
  XSync(d, False);
}

// A window manager of the test's own: it says it keeps _NET_ACTIVE_WINDOW
// and makes active each window it is asked for, noting the source of each
// request.
class TestWindowManager {
 public:
  explicit TestWindowManager(const std::string& display) {
    display_ = std::move(X11Display::open(display)).value();
    Display* d = display_->get();
    const long supported = static_cast<long>(display_->atom("_NET_ACTIVE_WINDOW"));
    XChangeProperty(d, display_->root(), display_->atom("_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&supported), 1);
    XSelectInput(d, display_->root(), SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(d, False);
    thread_ = std::move(spawn_named("test-window-manager", [this] { run(); })).value();
  }
  ~TestWindowManager() {
    stop_.store(true);
    display_->wake();
    (void)thread_.join();
    Display* d = display_->get();
    XDeleteProperty(d, display_->root(), display_->atom("_NET_SUPPORTED"));
    XDeleteProperty(d, display_->root(), display_->atom("_NET_ACTIVE_WINDOW"));
    XSync(d, False);
  }
  std::vector<long> sources() {
    std::lock_guard lock(mutex_);
    return sources_;
  }

 private:
  void run() {
    Display* d = display_->get();
    while (!stop_.load()) {
      XEvent event;
      while (display_->next_pending(event)) {
        if (event.type != ClientMessage || event.xclient.message_type != display_->atom("_NET_ACTIVE_WINDOW")) continue;
        {
          std::lock_guard lock(mutex_);
          sources_.push_back(event.xclient.data.l[0]);
        }
        const long active = static_cast<long>(event.xclient.window);
        XChangeProperty(d, display_->root(), display_->atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&active), 1);
        XFlush(d);
      }
      display_->wait(std::nullopt);
    }
  }

  std::unique_ptr<X11Display> display_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<long> sources_;
  Thread thread_;
};

TEST_F(X11Focus, BringingAWindowForwardAsksTheWindowManager) {
  auto focus = X11WindowFocus::open(display());
  ASSERT_TRUE(focus.ok()) << focus.error();
  const unsigned long first = mapped_window();
  const unsigned long second = mapped_window();
  TestWindowManager manager(display());
  EXPECT_TRUE((*focus)->bring_to_foreground(second));
  EXPECT_EQ((*focus)->foreground_window(), second);
  EXPECT_TRUE((*focus)->bring_to_foreground(first));
  EXPECT_EQ((*focus)->foreground_window(), first);
  // Asked as a pager asks, for the user: managers let that through.
  EXPECT_EQ(manager.sources(), (std::vector<long>{2, 2}));
}

}  // namespace
}  // namespace murmex::platform::x11
