// Showing the main window on the simulated desktop: the "opened" event goes
// out only on a hidden-to-visible change, and failing steps do not stop the
// steps after them.
#include "app_context/main_window.h"

#include <gtest/gtest.h>

#include "common/testing/log_capture.h"
#include "platform/sim/recording_event_sink.h"
#include "platform/sim/sim_windows.h"

namespace murmex {
namespace {

using platform::sim::SimWindowHost;

// A window with one flag of the simulated host set.
SimWindowHost::Window with(bool SimWindowHost::Window::*flag) {
  SimWindowHost::Window window;
  if (flag) window.*flag = true;
  return window;
}

struct MainWindowTest : ::testing::Test {
  std::shared_ptr<SimWindowHost> windows = std::make_shared<SimWindowHost>();
  std::shared_ptr<platform::sim::RecordingEventSink> events = std::make_shared<platform::sim::RecordingEventSink>();
  AppHandle app = [this] {
    platform::Platform bundle;
    bundle.windows = windows;
    bundle.events = events;
    return AppHandle(std::move(bundle), std::make_shared<ManualClock>(), std::make_shared<StoreRegistry>());
  }();
  log::ScopedCapture logs;
};

TEST_F(MainWindowTest, AHiddenWindowIsShownFocusedAndAnnouncedOnce) {
  windows->add_window("main", {});
  windows->add_window("recording_overlay", {});
  show_main_window(app);
  auto main = windows->window("main");
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(main->focused);
  ASSERT_EQ(events->count("main-window-opened"), 1u);
  EXPECT_EQ(events->named("main-window-opened")[0].payload_json, "null");
  EXPECT_EQ(events->named("main-window-opened")[0].target, platform::EventTarget::all_windows());

  show_main_window(app);  // already open: raised and focused, not announced again
  EXPECT_EQ(events->count("main-window-opened"), 1u);
}

TEST_F(MainWindowTest, AMinimizedVisibleWindowIsRestoredWithoutTheEvent) {
  SimWindowHost::Window window = with(&SimWindowHost::Window::visible);
  window.minimized = true;
  windows->add_window("main", window);
  show_main_window(app);
  EXPECT_FALSE(windows->window("main")->minimized);
  EXPECT_TRUE(windows->window("main")->focused);
  EXPECT_EQ(events->count("main-window-opened"), 0u);
}

TEST_F(MainWindowTest, FailingStepsAreLoggedAndTheRestStillRun) {
  struct Case {
    bool SimWindowHost::Window::*fails;
    const char* logged;
    bool opened;
  };
  const Case cases[] = {
      // An unreadable visibility counts as visible: no event.
      {&SimWindowHost::Window::visibility_fails, nullptr, false},
      {&SimWindowHost::Window::unminimize_fails, "Failed to unminimize webview window: window 'main' cannot be restored", true},
      {&SimWindowHost::Window::show_fails, "Failed to show webview window: window 'main' cannot be shown", true},
      {&SimWindowHost::Window::focus_fails, "Failed to focus webview window: window 'main' cannot be focused", true},
  };
  for (const auto& c : cases) {
    windows->add_window("main", with(c.fails));
    logs->clear();
    const std::size_t before = events->count("main-window-opened");
    show_main_window(app);
    if (c.logged) {
      EXPECT_EQ(logs->count(c.logged), 1u) << c.logged;
    }
    EXPECT_EQ(events->count("main-window-opened") - before, c.opened ? 1u : 0u);
    EXPECT_EQ(windows->window("main")->focused, c.fails != &SimWindowHost::Window::focus_fails);
  }
}

TEST_F(MainWindowTest, AMissingMainWindowLogsTheLabelsThatExist) {
  windows->add_window("recording_overlay", {});
  windows->add_window("review", {});
  show_main_window(app);
  EXPECT_EQ(logs->count(R"(Main window not found. Webview labels: ["recording_overlay", "review"])"), 1u);
  EXPECT_EQ(events->count("main-window-opened"), 0u);
}

}  // namespace
}  // namespace murmex
