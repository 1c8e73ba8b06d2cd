// The program's Win32 windows under the system's own window manager, each
// filled by a stand-in page view (no web engine is needed to make, size,
// place, show or close a window).
#include "platform/windows/win32_windows.h"

#include <algorithm>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/sim/sim_registry.h"

namespace murmex::platform::windows {
namespace {

using ::testing::HasSubstr;

// This process's top-level windows of the program's window class. The desktop
// is shared with the test programs running beside this one, whose windows of
// that class are not this test's.
std::size_t own_program_windows() {
  std::size_t count = 0;
  EnumWindows(
      [](HWND window, LPARAM found) -> BOOL {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        wchar_t name[32]{};
        if (process == GetCurrentProcessId() && GetClassNameW(window, name, 32) > 0 &&
            std::wcscmp(name, L"MurmexWindow") == 0) {
          ++*reinterpret_cast<std::size_t*>(found);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&count));
  return count;
}

constexpr const char* kPersonalize = "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

RegistryValue apps_light(std::uint64_t light) {
  RegistryValue value;
  value.kind = RegistryValue::Kind::Dword;
  value.number = light;
  return value;
}

// What the windows asked of their views.
struct ViewLog {
  std::vector<std::string> scripts;
  int fits = 0;
};

class StandInView final : public PageView {
 public:
  explicit StandInView(ViewLog& log) : log_(log) {}
  void fit(const RECT&) override { ++log_.fits; }
  void run_script(const std::string& script) override { log_.scripts.push_back(script); }
  void focus() override {}
  Status toggle_devtools() override { return {}; }

 private:
  ViewLog& log_;
};

class WindowsProgramWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    auto main = MainThread::create();
    ASSERT_TRUE(main) << main.error();
    main_ = std::move(main).value();
    registry_ = std::make_shared<sim::SimRegistry>();
    auto windows = Win32Windows::create(
        main_, registry_, [this](HWND, const WindowOptions& options) -> Result<std::unique_ptr<PageView>> {
          if (options.page == "broken.html") return make_error("the engine is not installed");
          return std::unique_ptr<PageView>(new StandInView(logs_[options.label]));
        });
    ASSERT_TRUE(windows) << windows.error();
    windows_ = std::move(windows).value();
    windows_->on_window_event([this](const WindowEvent& event) {
      events_.push_back(event);
      return keep_on_close_;
    });
  }

  static WindowOptions options(std::string label) {
    WindowOptions made;
    made.label = std::move(label);
    made.page = "index.html";
    made.title = "Murmex — Fenster";
    made.inner_size = {320, 200};
    made.position = LogicalPosition{40, 30};
    made.visible = false;
    return made;
  }

  // Runs what the windows posted (events to the pages) until the queue is empty.
  void run_posted() {
    bool done = false;
    ASSERT_TRUE(main_->post([&] { done = true; }));
    ASSERT_TRUE(main_->pump_until([&] { return done; }));
  }

  std::shared_ptr<MainThread> main_;
  std::shared_ptr<sim::SimRegistry> registry_;
  std::map<std::string, ViewLog> logs_;
  std::shared_ptr<Win32Windows> windows_;
  std::vector<WindowEvent> events_;
  bool keep_on_close_ = false;
};

TEST_F(WindowsProgramWindows, AWindowIsMadeFromItsOptionsAndSizedPlacedShownAndHidden) {
  WindowOptions made = options("main");
  made.min_inner_size = LogicalSize{200, 120};
  ASSERT_TRUE(windows_->create_window(made));
  EXPECT_TRUE(windows_->has_window("main"));
  EXPECT_EQ(windows_->window_labels(), std::vector<std::string>{"main"});
  EXPECT_FALSE(windows_->create_window(made)) << "a label is taken once";
  EXPECT_GE(logs_["main"].fits, 1) << "the view is fitted to the client area";

  auto state = windows_->window_state("main");
  ASSERT_TRUE(state) << state.error();
  const double scale = windows_->window_scale_factor("main").value_or(0);
  ASSERT_GT(scale, 0);
  EXPECT_EQ(state->title, "Murmex — Fenster");
  EXPECT_EQ(state->inner_size,
            (PhysicalSize{static_cast<std::uint32_t>(320 * scale), static_cast<std::uint32_t>(200 * scale)}));
  EXPECT_EQ(state->min_size, (LogicalSize{200, 120}));
  EXPECT_TRUE(state->decorated);
  EXPECT_FALSE(state->always_on_top);
  auto outer = windows_->window_size("main");
  ASSERT_TRUE(outer);
  EXPECT_GT(outer->width, state->inner_size.width) << "the outer size has the frame";

  EXPECT_EQ(windows_->is_window_visible("main").value_or(true), false);
  ASSERT_TRUE(windows_->show_window("main"));
  EXPECT_EQ(windows_->is_window_visible("main").value_or(false), true);

  ASSERT_TRUE(windows_->set_window_position("main", {100, 80}));
  ASSERT_TRUE(windows_->set_window_size("main", {400, 260}));
  state = windows_->window_state("main");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->x, static_cast<std::int32_t>(100 * scale));
  EXPECT_EQ(state->y, static_cast<std::int32_t>(80 * scale));
  EXPECT_EQ(state->inner_size.width, static_cast<std::uint32_t>(400 * scale));
  // The new size reached the handler, once, as the client area's.
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0], WindowEvent::resized("main", state->inner_size));

  // The least size holds for the user's dragging of the border.
  MINMAXINFO limits{};
  SendMessageW(windows_->handle("main"), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  EXPECT_GT(limits.ptMinTrackSize.x, static_cast<LONG>(200 * scale) - 1);
  EXPECT_GT(limits.ptMinTrackSize.y, static_cast<LONG>(120 * scale) - 1);
  // A larger minimum grows the window at once.
  ASSERT_TRUE(windows_->set_min_size("main", LogicalSize{500, 300}));
  EXPECT_GE(windows_->window_state("main")->inner_size.width, static_cast<std::uint32_t>(500 * scale));

  ASSERT_TRUE(windows_->hide_window("main"));
  EXPECT_EQ(windows_->is_window_visible("main").value_or(true), false);
  // A page cannot be dragged by a pointer that holds no button.
  ASSERT_TRUE(windows_->show_window("main"));
  auto dragged = windows_->start_dragging("main");
  ASSERT_FALSE(dragged);
  EXPECT_THAT(dragged.error(), HasSubstr("no pointer button"));

  EXPECT_FALSE(windows_->show_window("nobody"));
  EXPECT_FALSE(windows_->window_state("nobody"));
}

TEST_F(WindowsProgramWindows, OptionsBecomeTheFramesStylesAndTheStateSaysSo) {
  WindowOptions overlay = options("recording_overlay");
  overlay.decorations = false;
  overlay.resizable = false;
  overlay.maximizable = false;
  overlay.minimizable = false;
  overlay.skip_taskbar = true;
  overlay.focusable = false;
  overlay.always_on_top = true;
  overlay.closable = false;
  ASSERT_TRUE(windows_->create_window(overlay));
  HWND handle = windows_->handle("recording_overlay");
  const auto style = GetWindowLongPtrW(handle, GWL_STYLE);
  const auto ex_style = GetWindowLongPtrW(handle, GWL_EXSTYLE);
  EXPECT_EQ(style & WS_CAPTION, 0);
  EXPECT_EQ(style & WS_THICKFRAME, 0);
  EXPECT_NE(ex_style & WS_EX_TOOLWINDOW, 0);
  EXPECT_NE(ex_style & WS_EX_NOACTIVATE, 0);
  EXPECT_NE(ex_style & WS_EX_TOPMOST, 0);
  auto state = windows_->window_state("recording_overlay");
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->decorated);
  EXPECT_FALSE(state->resizable);
  EXPECT_FALSE(state->maximizable);
  EXPECT_FALSE(state->minimizable);
  EXPECT_FALSE(state->closable);
  EXPECT_TRUE(state->always_on_top);
  // Without a close button nothing closes it.
  SendMessageW(handle, WM_CLOSE, 0, 0);
  EXPECT_TRUE(windows_->has_window("recording_overlay"));
  EXPECT_TRUE(events_.empty());

  ASSERT_TRUE(windows_->set_always_on_top("recording_overlay", false));
  EXPECT_FALSE(windows_->window_state("recording_overlay")->always_on_top);
  // Raised into the topmost band and shown, without being activated.
  ASSERT_TRUE(windows_->raise_topmost("recording_overlay"));
  EXPECT_TRUE(windows_->window_state("recording_overlay")->always_on_top);
  EXPECT_TRUE(windows_->is_window_visible("recording_overlay").value_or(false));
  EXPECT_NE(GetForegroundWindow(), handle);

  WindowOptions main = options("main");
  ASSERT_TRUE(windows_->create_window(main));
  ASSERT_TRUE(windows_->set_resizable("main", false));
  EXPECT_EQ(GetWindowLongPtrW(windows_->handle("main"), GWL_STYLE) & WS_THICKFRAME, 0);
  EXPECT_FALSE(windows_->window_state("main")->resizable);
  ASSERT_TRUE(windows_->set_resizable("main", true));
  EXPECT_NE(GetWindowLongPtrW(windows_->handle("main"), GWL_STYLE) & WS_THICKFRAME, 0);
  ASSERT_TRUE(windows_->show_window("main"));
  ASSERT_TRUE(windows_->set_maximized("main", true));
  EXPECT_TRUE(windows_->window_state("main")->maximized);
  ASSERT_TRUE(windows_->set_maximized("main", false));
  ASSERT_TRUE(windows_->minimize("main"));
  EXPECT_TRUE(windows_->window_state("main")->minimized);
  ASSERT_TRUE(windows_->unminimize_window("main"));
  EXPECT_FALSE(windows_->window_state("main")->minimized);
}

TEST_F(WindowsProgramWindows, ACloseRequestGoesToTheHandlerWhichMayKeepTheWindow) {
  ASSERT_TRUE(windows_->create_window(options("main")));
  keep_on_close_ = true;
  SendMessageW(windows_->handle("main"), WM_CLOSE, 0, 0);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0], WindowEvent::close_requested("main"));
  EXPECT_TRUE(windows_->has_window("main"));

  keep_on_close_ = false;
  HWND handle = windows_->handle("main");
  SendMessageW(handle, WM_CLOSE, 0, 0);
  EXPECT_FALSE(windows_->has_window("main"));
  EXPECT_FALSE(IsWindow(handle));
  // The label is free again.
  EXPECT_TRUE(windows_->create_window(options("main")));
}

TEST_F(WindowsProgramWindows, AWindowWhosePageCannotBeShownIsNotLeftBehind) {
  WindowOptions broken = options("main");
  broken.page = "broken.html";
  auto made = windows_->create_window(broken);
  ASSERT_FALSE(made);
  EXPECT_THAT(made.error(), HasSubstr("the engine is not installed"));
  EXPECT_FALSE(windows_->has_window("main"));
  EXPECT_EQ(own_program_windows(), 0u);
}

TEST_F(WindowsProgramWindows, ASwitchOfTheSystemsModeReachesEveryWindowOnce) {
  registry_->set_value(RegistryRoot::CurrentUser, kPersonalize, "AppsUseLightTheme", apps_light(1));
  ASSERT_TRUE(windows_->create_window(options("main")));
  ASSERT_TRUE(windows_->create_window(options("recording_overlay")));
  EXPECT_EQ(windows_->window_state("main")->theme, WindowTheme::Light);
  registry_->set_value(RegistryRoot::CurrentUser, kPersonalize, "AppsUseLightTheme", apps_light(0));
  // As the system broadcasts it: to every top-level window.
  for (const char* label : {"main", "recording_overlay"})
    SendMessageW(windows_->handle(label), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
  // Another setting's change is no switch.
  SendMessageW(windows_->handle("main"), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Policy"));
  EXPECT_THAT(events_, ::testing::UnorderedElementsAre(WindowEvent::theme_changed("main", "Dark"),
                                                       WindowEvent::theme_changed("recording_overlay", "Dark")));
  EXPECT_EQ(windows_->window_state("main")->theme, WindowTheme::Dark);
}

TEST_F(WindowsProgramWindows, EventsReachTheViewsOfTheWindowsTheyAreSentTo) {
  ASSERT_TRUE(windows_->create_window(options("main")));
  ASSERT_TRUE(windows_->create_window(options("recording_overlay")));
  ASSERT_TRUE(windows_->emit_to("recording_overlay", PageEvents::kShowOverlay, R"({"state":"recording"})"));
  ASSERT_TRUE(windows_->emit_all(PageEvents::kSettingsChanged, "{}"));
  run_posted();
  ASSERT_EQ(logs_["recording_overlay"].scripts.size(), 2u);
  EXPECT_THAT(logs_["recording_overlay"].scripts[0], HasSubstr("\"show-overlay\""));
  ASSERT_EQ(logs_["main"].scripts.size(), 1u);
  EXPECT_THAT(logs_["main"].scripts[0], HasSubstr("\"settings-changed\""));
}

TEST_F(WindowsProgramWindows, MonitorsTheCursorAndTheIconComeFromTheSystem) {
  const auto monitors = windows_->monitors();
  ASSERT_FALSE(monitors.empty());
  for (const Monitor& monitor : monitors) {
    EXPECT_GT(monitor.width, 0u);
    EXPECT_GT(monitor.scale_factor, 0.0);
  }
  const auto primary = windows_->primary_monitor();
  ASSERT_TRUE(primary);
  EXPECT_NE(std::find(monitors.begin(), monitors.end(), *primary), monitors.end());
  const auto cursor = windows_->cursor_position();
  ASSERT_TRUE(cursor);
  const auto under = windows_->monitor_under_cursor();
  ASSERT_TRUE(under);
  EXPECT_TRUE(cursor->x >= under->x && cursor->x < under->x + static_cast<std::int32_t>(under->width));

  // A 2 x 2 icon, given to the windows made afterwards; a wrong size is not used.
  const std::vector<std::uint8_t> pixels(2 * 2 * 4, 0xFF);
  windows_->set_window_icon(WindowIcon{2, 3, pixels});
  ASSERT_TRUE(windows_->create_window(options("before")));
  EXPECT_EQ(SendMessageW(windows_->handle("before"), WM_GETICON, ICON_BIG, 0), 0);
  windows_->set_window_icon(WindowIcon{2, 2, pixels});
  ASSERT_TRUE(windows_->create_window(options("main")));
  const auto icon = reinterpret_cast<HICON>(SendMessageW(windows_->handle("main"), WM_GETICON, ICON_BIG, 0));
  ASSERT_NE(icon, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  BITMAP bitmap{};
  GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
  EXPECT_EQ(bitmap.bmWidth, 2);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
}

}  // namespace
}  // namespace murmex::platform::windows
