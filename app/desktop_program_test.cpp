// The built desktop program, run for real: its own X server, its own session
// bus and a fresh home for every run, looked at and driven only from outside
// (the screen, its log at debug level, its tray menu on the bus, a second
// launch, signals).
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "brand/brand.h"
#include "common/testing/test_files.h"
#include "platform/linux/desktop/testing/background_program.h"
#include "platform/linux/desktop/testing/display_probe.h"
#include "platform/linux/desktop/testing/tray_menu_probe.h"
#include "platform/linux/desktop/testing/xvfb.h"

namespace murmex {
namespace {

namespace fs = std::filesystem;
using test_support::BackgroundProgram;
using test_support::ScratchDir;

constexpr const char* kDbusDaemon = "/usr/bin/dbus-daemon";
// Start-up unpacks the pages and builds the whole program: generous limits,
// as a busy machine runs several test programs at once.
constexpr auto kStartLimit = std::chrono::seconds(90);
constexpr auto kStepLimit = std::chrono::seconds(30);

std::string page_call(std::string_view command) {
  return "page call " + std::string(command) + " from window main";
}

// Whether `first` is in the text and `then` after it.
bool in_order(std::string_view text, std::string_view first, std::string_view then) {
  const auto at = text.find(first);
  return at != std::string_view::npos && text.find(then, at + first.size()) != std::string_view::npos;
}

fs::path artifacts() {
  fs::path folder = MURMEX_TEST_ARTIFACTS;
  fs::create_directories(folder);
  return folder;
}

fs::path transcript(std::string_view run) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return artifacts() / (std::string(test->name()) + "_" + std::string(run) + ".log");
}

class DesktopProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!test_support::XvfbServer::program() || !fs::exists(kDbusDaemon)) {
      skip_ = "Xvfb and dbus-daemon are needed to run the desktop program (scripts/setup installs them)";
      return;
    }
    auto server = test_support::XvfbServer::start();
    if (!server) {
      failure_ = server.error();
      return;
    }
    xvfb_.emplace(std::move(server).value());
    bus_home_.emplace("murmex-desktop-bus");
    auto bus = BackgroundProgram::start(kDbusDaemon, {"--session", "--nofork", "--print-address"},
                                        {"PATH=/usr/bin:/bin", "HOME=" + bus_home_->path().string()},
                                        artifacts() / "session_bus.log");
    if (!bus) {
      failure_ = bus.error();
      return;
    }
    bus_ = std::move(bus).value();
    if (!bus_->wait_for_output([](std::string_view out) { return out.find('\n') != std::string_view::npos; },
                               kStepLimit)) {
      failure_ = "the session bus did not tell its address: " + bus_->output();
      return;
    }
    const std::string out = bus_->output();
    bus_address_ = out.substr(0, out.find('\n'));
  }

  static void TearDownTestSuite() {
    bus_.reset();
    bus_home_.reset();
    xvfb_.reset();
  }

  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_TRUE(failure_.empty()) << failure_;
  }

  const std::string& display() const { return xvfb_->display(); }

  // What the program runs with: nothing of this machine's own session.
  std::vector<std::string> environment() const {
    const auto& runtime = runtime_.path;
    const char* path = std::getenv("PATH");
    return {
        "PATH=" + std::string(path ? path : "/usr/bin:/bin"),
        "HOME=" + home_.path().string(),
        "XDG_RUNTIME_DIR=" + runtime.string(),
        "XDG_CONFIG_HOME=" + (home_ / "config").string(),
        "XDG_DATA_HOME=" + (home_ / "data").string(),
        "XDG_CACHE_HOME=" + (home_ / "cache").string(),
        "DISPLAY=" + display(),
        "DBUS_SESSION_BUS_ADDRESS=" + bus_address_,
        "GDK_BACKEND=x11",
        "NO_AT_BRIDGE=1",
        "WEBKIT_DISABLE_COMPOSITING_MODE=1",
        "LANG=C.UTF-8",
        "MURMEX_LOG=debug",
    };
  }

  std::unique_ptr<BackgroundProgram> launch(const std::vector<std::string>& args, std::string_view run) {
    auto program = BackgroundProgram::start(MURMEX_PROGRAM, args, environment(), transcript(run));
    EXPECT_TRUE(program.ok()) << program.error();
    return program ? std::move(program).value() : nullptr;
  }

  // The main window once it shows; its page has read the settings by then
  // (every page does at load, for its interface language).
  std::optional<test_support::ShownWindow> main_window(BackgroundProgram& program) {
    EXPECT_TRUE(program.wait_for_output(
        [](std::string_view out) { return out.find(page_call("get_app_settings")) != std::string_view::npos; },
        kStartLimit))
        << program.output();
    auto window = test_support::wait_for_shown_window(display(), brand::brand().name, kStartLimit);
    EXPECT_TRUE(window.ok()) << window.error();
    return window ? *window : std::nullopt;
  }

  // Whether the program, asked to end, went in order: exit code 0, the
  // speech model let go first.
  static void expect_orderly_end(BackgroundProgram& program) {
    const auto code = program.wait_for_exit(kStepLimit);
    ASSERT_TRUE(code.has_value()) << "still running:\n" << program.output();
    EXPECT_EQ(*code, 0) << program.output();
    EXPECT_TRUE(program.wait_for_output(
        [](std::string_view out) { return out.find("Starting to unload model") != std::string_view::npos; },
        kStepLimit))
        << program.output();
  }

  ScratchDir home_{"murmex-desktop-home"};
  // The program's socket goes here: a path short enough for a socket name,
  // private as a session's runtime folder is.
  struct RuntimeDir {
    RuntimeDir() {
      static int made = 0;
      path = fs::temp_directory_path() / ("mxrt-" + std::to_string(getpid()) + "-" + std::to_string(made++));
      fs::create_directories(path);
      fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
    }
    ~RuntimeDir() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
    fs::path path;
  } runtime_;

  static inline std::string skip_;
  static inline std::string failure_;
  static inline std::optional<test_support::XvfbServer> xvfb_;
  static inline std::optional<ScratchDir> bus_home_;
  static inline std::unique_ptr<BackgroundProgram> bus_;
  static inline std::string bus_address_;
};

// One user session: the main window shows its page, which reads the
// settings, a second launch reaches the running program, a setting changed on
// the page comes back to it as an event it acts on, and the tray's quit ends
// it all in order.
TEST_F(DesktopProgramTest, RunsItsWindowPageSecondLaunchAndTrayQuit) {
  auto program = launch({}, "main");
  ASSERT_TRUE(program);
  const auto window = main_window(*program);
  ASSERT_TRUE(window) << "no window titled " << brand::brand().name << " was shown\n" << program->output();
  EXPECT_GT(window->width, 100);
  EXPECT_GT(window->height, 100);

  auto second = launch({"--toggle-transcription"}, "second_launch");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->wait_for_exit(kStepLimit), std::optional<int>(0)) << second->output();
  EXPECT_TRUE(program->wait_for_output(
      [](std::string_view out) { return out.find("TranscribeAction::start called for binding: transcribe") != std::string_view::npos; },
      kStepLimit))
      << "the running program did not act on the toggle\n" << program->output();

  // The start-hidden control, clicked as a user would. Its column is fixed by
  // the page's layout (24 px margin, a 20 px box); its height on the page
  // depends on the fonts above it, so the click starts where it sits with the
  // usual fonts and moves outward until the program hears the change. A
  // click beside it changes nothing.
  const auto changed_and_heard = [](std::string_view out) {
    // The page reads the settings again when it hears they changed.
    return in_order(out, page_call("change_start_hidden_setting"), page_call("get_app_settings"));
  };
  bool heard = false;
  for (int step = 0; step < 9 && !heard; ++step) {
    const int y = 68 + (step % 2 == 0 ? 1 : -1) * ((step + 1) / 2) * 16;
    ASSERT_TRUE(test_support::focus_and_click(display(), window->id, window->x + 34, window->y + y).ok());
    heard = program->wait_for_output(changed_and_heard, std::chrono::seconds(3));
  }
  EXPECT_TRUE(heard) << program->output();

  const auto picture = artifacts() / "main_window.png";
  const auto saved = test_support::save_screen_png(display(), picture);
  EXPECT_TRUE(saved.ok()) << saved.error();

  const auto clicked = test_support::click_tray_entry(bus_address_, program->pid(), "Quit");
  ASSERT_TRUE(clicked.ok()) << clicked.error();
  expect_orderly_end(*program);
}

// A termination or interrupt signal ends the program as the tray's quit does.
TEST_F(DesktopProgramTest, ExitSignalsEndItInOrder) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
    auto program = launch({}, signal == SIGTERM ? "sigterm" : "sigint");
    ASSERT_TRUE(program);
    ASSERT_TRUE(main_window(*program));
    program->send_signal(signal);
    expect_orderly_end(*program);
  }
}

}  // namespace
}  // namespace murmex
