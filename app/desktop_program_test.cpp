// The built desktop program, run for real: its own X server, its own session
// bus and a fresh home for every run, looked at and driven only from outside
// (the screen, its log at debug level, its tray menu on the bus, a second
// launch, signals).
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include <X11/keysym.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "audio/wav_reader.h"
#include "brand/brand.h"
#include "common/build_info.h"
#include "common/channel.h"
#include "common/clock.h"
#include "common/testing/http_test_server.h"
#include "common/testing/private_files.h"
#include "common/testing/test_files.h"
#include "engines/testing/engine_fixtures.h"
#include "phrases/phrase_store.h"
#include "platform/linux/audio/testing/pulse_server.h"
#include "platform/linux/desktop/testing/background_program.h"
#include "platform/linux/desktop/testing/display_probe.h"
#include "platform/linux/desktop/testing/tray_menu_probe.h"
#include "platform/linux/desktop/testing/xvfb.h"
#include "platform/linux/single_instance_posix.h"
#include "platform/testing/child_process.h"
#include "platform/testing/standin.h"
#include "platform/linux/x11/own_input.h"
#include "platform/linux/x11/testing/x_test_client.h"
#include "platform/linux/x11/x11_clipboard.h"
#include "platform/linux/x11/x11_raw_input.h"
#include "webui/window_icon.h"

namespace murmex {
namespace {

namespace fs = std::filesystem;
using test_support::BackgroundProgram;
using test_support::ScratchDir;

constexpr const char* kDbusDaemon = "/usr/bin/dbus-daemon";
constexpr const char* kWish = "/usr/bin/wish";
constexpr const char* kPython = "/usr/bin/python3";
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

// Whether the lines of `parts` are in the text in this order, starting after `from`.
bool in_order(std::string_view text, std::size_t from, const std::vector<std::string>& parts) {
  for (const auto& part : parts) {
    const auto at = text.find(part, from);
    if (at == std::string_view::npos) return false;
    from = at + part.size();
  }
  return true;
}

// The review hotkey, Ctrl+Shift+E, pressed and let go as a user does with
// the pointer at (500, 300): the review card opens 12 px right of and below it.
void press_review_hotkey(test_support::XTestClient& user) {
  user.move_pointer(500, 300);
  user.key(XK_Control_L, true);
  user.key(XK_Shift_L, true);
  user.tap(XK_e);
  user.key(XK_Shift_L, false);
  user.key(XK_Control_L, false);
}

// The sidebar's colour in the light and the dark scheme, where nothing is drawn on it.
constexpr std::uint32_t kSidebarLight = 0xf8faf8;
constexpr std::uint32_t kSidebarDark = 0x1b1e19;
// The current sidebar entry in the light scheme.
constexpr std::uint32_t kNavActiveLight = 0xe1f1e8;
// The compact bar's "open" button, and the first run's wordmark dot.
constexpr std::uint32_t kAccentLight = 0x059669;
// Buttons with words on them: the deeper green under which white text stays readable.
constexpr std::uint32_t kAccentTextLight = 0x047857;
// The sidebar's entries lie this much lower than their places in the list
// while its head shows the speech status line with its Fix button (no speech
// model installed, as in the tests that click them).
constexpr int kBelowSpeechStatus = 80;
// ...and this much lower while the line needs no Fix button (a speech model
// installed: ready, or busy loading it).
constexpr int kBelowReadySpeechStatus = 52;
// A panel's colour in the light scheme (a card on the page).
constexpr std::uint32_t kPanelLight = 0xffffff;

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

  // A user who finished the first run: the main window opens on its working
  // window (this version's release note already seen). `more` adds settings
  // of the test's own ("name": value, ...) and then names the last-seen note itself.
  void finished_first_run(std::string_view more = {}) const {
    const auto folder = home_ / "data" / brand::brand().identifier;
    fs::create_directories(folder);
    std::ofstream(folder / "settings_store.json")
        << R"({"settings": {"bindings": {}, "push_to_talk": true, "audio_feedback": false, "onboarding_completed": true, )"
        << (more.empty() ? R"("whats_new_last_seen_version": ")" + std::string(build_info::version()) + '"' : std::string(more))
        << "}}";
  }

  // The same user with a speech model chosen, as the first run leaves it:
  // the stand-in's scripted model in the models folder, so the dictation
  // hotkey records. `more` adds settings ("name": value, each followed by a
  // comma); this version's release note is seen.
  void finished_first_run_with_model(std::string_view more = {}) const {
    finished_first_run(std::string(more) + R"("selected_model": "chosen", "whats_new_last_seen_version": ")" +
                       std::string(build_info::version()) + '"');
    const auto models = home_ / "data" / brand::brand().identifier / "models";
    fs::create_directories(models);
    test_support::scripted_model().write(models / "chosen.gguf");
  }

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

  std::unique_ptr<BackgroundProgram> launch(const std::vector<std::string>& args, std::string_view run,
                                            const std::vector<std::string>& more_environment = {}) {
    auto env = environment();
    env.insert(env.end(), more_environment.begin(), more_environment.end());
    auto program = BackgroundProgram::start(MURMEX_PROGRAM, args, env, transcript(run));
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

  // The window carries the program's own icon, pixel for pixel, as the
  // window manager is given it; an enlarged picture of it is kept with the
  // screen pictures.
  void expect_program_icon(const test_support::ShownWindow& window, std::string_view name) const {
    const auto icon = test_support::read_window_icon(display(), window.id);
    ASSERT_TRUE(icon.ok()) << icon.error();
    ASSERT_TRUE(*icon) << "the " << name << " window carries no icon";
    const auto own = webui::window_icon();
    std::vector<std::uint32_t> expected;
    for (std::size_t at = 0; at + 3 < own.rgba.size(); at += 4)
      expected.push_back(std::uint32_t{own.rgba[at + 3]} << 24 | std::uint32_t{own.rgba[at]} << 16 |
                         std::uint32_t{own.rgba[at + 1]} << 8 | own.rgba[at + 2]);
    EXPECT_EQ((*icon)->width, static_cast<int>(own.width)) << name;
    EXPECT_EQ((*icon)->height, static_cast<int>(own.height)) << name;
    EXPECT_EQ((*icon)->argb, expected) << name;
    const auto saved = test_support::save_icon_png(**icon, 8, artifacts() / (std::string(name) + "_window_icon.png"));
    EXPECT_TRUE(saved.ok()) << saved.error();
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

  // Another program's one-line editor, holding `sentence` all selected, with
  // the keyboard, at the bottom left of the screen; ready once it returns.
  std::unique_ptr<BackgroundProgram> open_text_editor(const std::string& sentence) const {
    auto editor = BackgroundProgram::start(kWish, {MURMEX_TEXT_EDITOR, sentence, "480x60+0+660"},
                                           {"PATH=/usr/bin:/bin", "HOME=" + home_.path().string(), "DISPLAY=" + display(),
                                            "LANG=C.UTF-8"},
                                           transcript("editor"));
    EXPECT_TRUE(editor.ok()) << editor.error();
    if (!editor) return nullptr;
    EXPECT_TRUE((*editor)->wait_for_output([](std::string_view out) { return out.find("ready\n") != std::string_view::npos; },
                                           kStepLimit))
        << (*editor)->output();
    return std::move(editor).value();
  }

  // Dictations as a user makes them, with sound: see below, where the
  // user's editor is.
  struct SoundRoom;
  struct Desk;
  static void open_sound_room(SoundRoom& room, std::string_view sentence);
  fs::path dictation_user(std::string_view model, std::string_view more = {},
                          std::string_view paste_method = "ctrl_v") const;
  fs::path user_of_spoken_model(std::string_view sentence, std::string_view more = {}) const;
  std::unique_ptr<BackgroundProgram> launch_for_dictation(const SoundRoom& room, const std::string& run);
  void sit_at_editor(Desk& desk, const SoundRoom& room, const std::string& run);
  static void speak_holding_the_shortcut(BackgroundProgram& program, SoundRoom& room, Desk& desk,
                                         const std::function<void()>& while_held = nullptr,
                                         std::chrono::milliseconds ctrl_let_go_after = {});
  static void wait_for_delivery(BackgroundProgram& program, Desk& desk, std::string_view text);
  static void expect_delivered_once(Desk& desk, std::string_view text);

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

// One user session: the main window shows its page, which reaches its
// working window and starts input synthesis and then the hotkeys; a second
// launch reaches the running program, and the page acts on the events the
// dictation sends it; the title bar shrinks the window to the compact bar and
// the bar brings it back, each with its window calls in order; and the tray's
// quit ends it all in order.
TEST_F(DesktopProgramTest, RunsItsWindowPageSecondLaunchAndTrayQuit) {
  finished_first_run_with_model();
  auto program = launch({}, "main");
  ASSERT_TRUE(program);
  const auto window = main_window(*program);
  ASSERT_TRUE(window) << "no window titled " << brand::brand().name << " was shown\n" << program->output();
  EXPECT_EQ(window->width, 680);
  EXPECT_EQ(window->height, 570);
  expect_program_icon(*window, "main");
  // Pasting and typing go through the keyboard input synthesis, which the page
  // starts before the hotkeys.
  EXPECT_TRUE(program->wait_for_output(
      [](std::string_view out) {
        return in_order(out, 0,
                        {page_call("initialize_input_synthesis"),
                         "Input synthesizer initialized successfully after permission grant",
                         page_call("initialize_shortcuts")});
      },
      kStepLimit))
      << program->output();

  auto second = launch({"--toggle-transcription"}, "second_launch");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->wait_for_exit(kStepLimit), std::optional<int>(0)) << second->output();
  // The dictation's start loads the model, whose state change has the page
  // read the settings again.
  EXPECT_TRUE(program->wait_for_output(
      [](std::string_view out) {
        return in_order(out, "TranscribeAction::start called for binding: transcribe", page_call("get_app_settings"));
      },
      kStepLimit))
      << "the running program did not act on the toggle, or the page not on its events\n" << program->output();
  // This machine has no microphone: the dictation ends at once with its error
  // card and its events to the page. The window's own steps come after that,
  // so that none of it lands on the page while it lays out the compact bar.
  EXPECT_TRUE(program->wait_for_output(
      [](std::string_view out) {
        return out.find("Start for 'transcribe' did not begin recording") != std::string_view::npos &&
               out.find("overlay 'error'") != std::string_view::npos;
      },
      kStepLimit))
      << program->output();

  // The title bar's "keep on screen" button, fourth from the right end of a
  // window narrower than 750 px (34 px buttons on a 34 px bar).
  const auto name = brand::brand().name;
  std::size_t from = program->output().size();
  ASSERT_TRUE(test_support::focus_and_click(display(), window->id, window->x + window->width - 4 * 34 + 17, window->y + 17).ok());
  const auto bar = test_support::wait_for_shown_window(display(), name, kStepLimit,
                                                       [](const auto& w) { return w.width == 372 && w.height == 44; });
  ASSERT_TRUE(bar.ok() && *bar) << "the window did not become the compact bar\n" << program->output();
  EXPECT_TRUE(program->wait_for_output(
      [from](std::string_view out) {
        return in_order(out, from, {page_call("plugin:window|set_min_size"), page_call("plugin:window|set_resizable"),
                                    page_call("plugin:window|set_size"), page_call("plugin:window|set_always_on_top")});
      },
      kStepLimit))
      << program->output();

  // The bar's last button opens the full window again, at its full size.
  // The page lays itself out anew for the bar a moment after the window took
  // its size: the click waits until the button is drawn in its accent colour.
  const auto button = test_support::wait_for_screen_colour(display(), (*bar)->x + 372 - 31, (*bar)->y + 22, kAccentLight, kStepLimit);
  ASSERT_TRUE(button.ok()) << button.error();
  EXPECT_EQ(*button, kAccentLight) << std::hex << *button;
  from = program->output().size();
  ASSERT_TRUE(test_support::focus_and_click(display(), (*bar)->id, (*bar)->x + 372 - 20, (*bar)->y + 22).ok());
  const auto full = test_support::wait_for_shown_window(display(), name, kStepLimit,
                                                        [](const auto& w) { return w.width == 860 && w.height == 640; });
  ASSERT_TRUE(full.ok() && *full) << "the window did not come back full size\n" << program->output();
  EXPECT_TRUE(program->wait_for_output(
      [from](std::string_view out) {
        return in_order(out, from, {page_call("plugin:window|set_always_on_top"), page_call("plugin:window|set_resizable"),
                                    page_call("plugin:window|set_min_size"), page_call("plugin:window|set_size")});
      },
      kStepLimit))
      << program->output();

  // Drawn in the light scheme: the sidebar below its entries.
  const auto sidebar = test_support::wait_for_screen_colour(display(), (*full)->x + 60, (*full)->y + 540, kSidebarLight, kStepLimit);
  ASSERT_TRUE(sidebar.ok()) << sidebar.error();
  EXPECT_EQ(*sidebar, kSidebarLight) << std::hex << *sidebar;
  const auto saved = test_support::save_screen_png(display(), artifacts() / "main_window_light.png");
  EXPECT_TRUE(saved.ok()) << saved.error();

  const auto clicked = test_support::click_tray_entry(bus_address_, program->pid(), "Quit");
  ASSERT_TRUE(clicked.ok()) << clicked.error();
  expect_orderly_end(*program);
}

// Under a dark desktop theme the pages take their dark colours.
TEST_F(DesktopProgramTest, ShowsItsMainWindowInTheDarkScheme) {
  finished_first_run();
  auto program = launch({}, "dark", {"GTK_THEME=Adwaita:dark"});
  ASSERT_TRUE(program);
  const auto window = main_window(*program);
  ASSERT_TRUE(window) << program->output();
  EXPECT_TRUE(program->wait_for_output(
      [](std::string_view out) { return out.find(page_call("initialize_shortcuts")) != std::string_view::npos; },
      kStepLimit))
      << program->output();
  const auto sidebar = test_support::wait_for_screen_colour(display(), window->x + 60, window->y + 500, kSidebarDark, kStepLimit);
  ASSERT_TRUE(sidebar.ok()) << sidebar.error();
  EXPECT_EQ(*sidebar, kSidebarDark) << std::hex << *sidebar;
  const auto saved = test_support::save_screen_png(display(), artifacts() / "main_window_dark.png");
  EXPECT_TRUE(saved.ok()) << saved.error();
  program->send_signal(SIGTERM);
  expect_orderly_end(*program);
}

// The everyday pages drawn by WebKitGTK: the sidebar takes the user to each
// (its entry takes the current colour, and the page asks the program for
// what it shows), and a screenshot of each is left for people to look at.
TEST_F(DesktopProgramTest, ShowsTheDictationHomeHistoryAboutAndPhrasesPages) {
  finished_first_run();
  auto program = launch({}, "pages");
  ASSERT_TRUE(program);
  const auto window = main_window(*program);
  ASSERT_TRUE(window) << program->output();
  EXPECT_TRUE(program->wait_for_output(
      [](std::string_view out) { return out.find(page_call("initialize_shortcuts")) != std::string_view::npos; },
      kStepLimit))
      << program->output();
  // Each entry's middle, from the top of a window narrower than 750 px; the
  // call the page makes as it opens (none for the phrases page here).
  struct Stop {
    const char* section;
    int y;
    const char* call;
  };
  constexpr Stop kStops[] = {{"phrases", 135, nullptr},
                             {"dictation", 169, "get_current_model"},
                             {"history", 301, "get_history_entries"},
                             {"about", 399, "get_app_dir_path"},
                             {"home", 71, "get_phrases"}};
  for (const auto& stop : kStops) {
    SCOPED_TRACE(stop.section);
    const std::size_t from = program->output().size();
    ASSERT_TRUE(test_support::focus_and_click(display(), window->id, window->x + 60, window->y + kBelowSpeechStatus + stop.y).ok());
    const auto current =
        test_support::wait_for_screen_colour(display(), window->x + 118, window->y + kBelowSpeechStatus + stop.y, kNavActiveLight, kStepLimit);
    ASSERT_TRUE(current.ok()) << current.error();
    EXPECT_EQ(*current, kNavActiveLight) << std::hex << *current;
    if (stop.call) {
      const std::string call = page_call(stop.call);
      EXPECT_TRUE(program->wait_for_output(
          [&](std::string_view out) { return out.find(call, from) != std::string_view::npos; }, kStepLimit))
          << program->output();
    }
    const auto saved = test_support::save_screen_png(display(), artifacts() / ("page_" + std::string(stop.section) + ".png"));
    EXPECT_TRUE(saved.ok()) << saved.error();
  }
  program->send_signal(SIGTERM);
  expect_orderly_end(*program);
}

// The phrase, clean-up and dictionary pages as WebKitGTK draws them: each is
// reached from the sidebar, asks the program for what it shows, and is kept
// as a picture once its sidebar entry is drawn as the current one.
TEST_F(DesktopProgramTest, DrawsThePhraseCleanupAndDictionaryPages) {
  finished_first_run();
  auto program = launch({}, "pages");
  ASSERT_TRUE(program);
  const auto window = main_window(*program);
  ASSERT_TRUE(window) << program->output();
  ASSERT_TRUE(program->wait_for_output(
      [](std::string_view out) { return out.find(page_call("initialize_shortcuts")) != std::string_view::npos; },
      kStepLimit))
      << program->output();
  // The sidebar entries of a window narrower than 750 px: 121 px wide from
  // x 6, 32 px high; the current one is drawn in the nav-active colour. Each
  // page is pictured once a point drawn only after its answer shows.
  struct Page {
    const char* name;
    int entry_middle;
    const char* first_call;
    int x, y;
    std::uint32_t colour;
  };
  for (const Page page : {
           // The first phrase, selected, left of its trigger.
           Page{"phrases", 135, "get_phrases", 174, 270, kNavActiveLight},
           // The clean-up engine's badge: its border, left of its text.
           Page{"cleanup", 203, "get_cleanup_prefs", 429, 377, 0xd7e0d9},
           // The term pack's switch, off, right of its thumb.
           Page{"dictionaries", 237, "get_custom_dictionary_words", 615, 280, 0xd6dfd8},
       }) {
    SCOPED_TRACE(page.name);
    const std::size_t from = program->output().size();
    ASSERT_TRUE(test_support::focus_and_click(display(), window->id, window->x + 66, window->y + kBelowSpeechStatus + page.entry_middle).ok());
    EXPECT_TRUE(program->wait_for_output(
        [&](std::string_view out) { return out.find(page_call(page.first_call), from) != std::string_view::npos; },
        kStepLimit))
        << program->output();
    const auto entry = test_support::wait_for_screen_colour(display(), window->x + 120, window->y + kBelowSpeechStatus + page.entry_middle,
                                                            kNavActiveLight, kStepLimit);
    ASSERT_TRUE(entry.ok()) << entry.error();
    EXPECT_EQ(*entry, kNavActiveLight) << std::hex << *entry;
    const auto drawn = test_support::wait_for_screen_colour(display(), window->x + page.x, window->y + page.y, page.colour, kStepLimit);
    const auto saved = test_support::save_screen_png(display(), artifacts() / ("page_" + std::string(page.name) + ".png"));
    EXPECT_TRUE(saved.ok()) << saved.error();
    ASSERT_TRUE(drawn.ok()) << drawn.error();
    EXPECT_EQ(*drawn, page.colour) << std::hex << *drawn;
  }
  program->send_signal(SIGTERM);
  expect_orderly_end(*program);
}

// A dictation started from a second launch shows the recording overlay, its
// page drawn by the web view in a window of its own. This system gives the
// program no microphone, so the dictation ends at the overlay's microphone
// card: the window takes that card's size and the page paints it.
TEST_F(DesktopProgramTest, ShowsTheRecordingOverlayOfADictation) {
  finished_first_run_with_model();
  auto program = launch({}, "overlay");
  ASSERT_TRUE(program);
  ASSERT_TRUE(main_window(*program));
  ASSERT_TRUE(program->wait_for_output(
      [](std::string_view out) { return out.find(page_call("initialize_shortcuts")) != std::string_view::npos; },
      kStepLimit))
      << program->output();

  auto second = launch({"--toggle-transcription"}, "overlay_toggle");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->wait_for_exit(kStepLimit), std::optional<int>(0)) << second->output();
  // The window is sized, placed and shown before its page is told the state,
  // and the page reads the settings for each showing: once that read of the
  // microphone card's showing is in the log, the window is where it stays.
  ASSERT_TRUE(program->wait_for_output(
      [](std::string_view out) {
        return in_order(out, "overlay 'error'", "page call get_app_settings from window recording_overlay");
      },
      kStepLimit))
      << program->output();
  const auto overlay = test_support::wait_for_shown_window(display(), "Recording", kStepLimit,
                                                           [](const auto& w) { return w.width == 368 && w.height == 196; });
  ASSERT_TRUE(overlay.ok() && *overlay) << "the overlay did not show at the microphone card's size\n" << program->output();
  // The page draws its card: the brand mark in the accent colour at the
  // head's start (the card sits 12 px in from the window's edges, its mark
  // 12 px further in).
  const auto mark = test_support::wait_for_screen_colour(display(), (*overlay)->x + 12 + 1 + 12 + 3, (*overlay)->y + 12 + 1 + 17,
                                                         kAccentLight, kStepLimit);
  const auto saved = test_support::save_screen_png(display(), artifacts() / "recording_overlay_microphone_card.png");
  EXPECT_TRUE(saved.ok()) << saved.error();
  ASSERT_TRUE(mark.ok()) << mark.error();
  EXPECT_EQ(*mark, kAccentLight) << std::hex << *mark;
  // Drawn, the card still fits the size the program gave the window.
  const auto drawn = test_support::wait_for_shown_window(display(), "Recording", kStepLimit);
  ASSERT_TRUE(drawn.ok() && *drawn) << program->output();
  EXPECT_EQ((*drawn)->width, 368);
  EXPECT_EQ((*drawn)->height, 196);
  expect_program_icon(**drawn, "recording_overlay");

  program->send_signal(SIGTERM);
  expect_orderly_end(*program);
}

// The review hotkey on a sentence selected in another program: the program
// copies it through the clipboard, shows the review card beside the pointer
// with the sentence drawn and checked, and the card's apply pastes the
// corrected sentence back over the selection; the clipboard then holds
// again what it held before, every format of it.
TEST_F(DesktopProgramTest, ReviewsTextSelectedInAnotherProgramAndPastesItBack) {
  if (!fs::exists(kWish)) GTEST_SKIP() << "Tk's wish plays the other program (scripts/setup installs it)";
  // Without the instant road the card opens even when every finding is a sure one.
  finished_first_run(R"("review_instant_apply": false, "whats_new_last_seen_version": ")" +
                     std::string(build_info::version()) + '"');
  auto clipboard = platform::x11::X11Clipboard::open(display());
  ASSERT_TRUE(clipboard.ok()) << clipboard.error();
  const platform::ClipboardContents before{{{std::string(platform::kClipboardTextFormat), "kept on the clipboard"},
                                            {"text/html", "<i>kept</i> on the clipboard"}}};
  ASSERT_TRUE((*clipboard)->restore(before).ok());

  auto program = launch({}, "review");
  ASSERT_TRUE(program);
  ASSERT_TRUE(main_window(*program));
  ASSERT_TRUE(program->wait_for_output(
      [](std::string_view out) {
        return out.find("Review overlay window created successfully") != std::string_view::npos &&
               out.find("Registered brisko-keys shortcut: review_selection") != std::string_view::npos;
      },
      kStepLimit))
      << program->output();

  const std::string sentence = "The patient recieved the results in clinic today.";
  auto editor = open_text_editor(sentence);
  ASSERT_TRUE(editor);

  auto user = test_support::XTestClient::open(display());
  ASSERT_TRUE(user.ok()) << user.error();
  press_review_hotkey(**user);

  const std::string captured = "copy_selection: captured " + std::to_string(sentence.size()) + " chars";
  ASSERT_TRUE(program->wait_for_output(
      [&](std::string_view out) {
        return in_order(out, 0,
                        {"Review-selection hotkey fired", captured, "show_review_overlay:",
                         "page call analyze_text from window review_overlay"});
      },
      kStepLimit))
      << program->output() << editor->output();
  const auto card = test_support::wait_for_shown_window(display(), "Review", kStepLimit,
                                                        [](const auto& w) { return w.x == 512 && w.y == 312; });
  ASSERT_TRUE(card.ok() && *card) << "no review card was shown beside the pointer\n" << program->output();
  EXPECT_EQ((*card)->width, 420);
  expect_program_icon(**card, "review_overlay");
  // The hotkey was the program's alone: the editor heard its modifiers, never its E.
  EXPECT_EQ(editor->output().find("key: E "), std::string::npos) << editor->output();
  // The card draws the sentence checked: the misspelling's finding, accepted
  // as a sure fix, its box ticked in the accent colour. The card's content
  // may sit a few pixels lower while the card takes its height, so the box is
  // looked for along a short column rather than at one point.
  const auto accent_in = [](const test_support::ScreenArea& area) {
    return std::find(area.pixels.begin(), area.pixels.end(), kAccentLight) != area.pixels.end();
  };
  const auto ticked =
      test_support::wait_for_screen_area(display(), (*card)->x + 31, (*card)->y + 210, 1, 5, accent_in, kStepLimit);
  const auto saved = test_support::save_screen_png(display(), artifacts() / "review_card.png");
  EXPECT_TRUE(saved.ok()) << saved.error();
  ASSERT_TRUE(ticked.ok()) << ticked.error();
  EXPECT_TRUE(accent_in(*ticked)) << "the finding's box is not ticked in the accent colour";

  (*user)->tap(XK_Return);
  EXPECT_TRUE(editor->wait_for_output(
      [](std::string_view out) {
        return out.find("text: The patient received the results in clinic today.\n") != std::string_view::npos;
      },
      kStepLimit))
      << editor->output() << program->output();
  const auto pasted = test_support::save_screen_png(display(), artifacts() / "review_applied.png");
  EXPECT_TRUE(pasted.ok()) << pasted.error();
  const auto after = test_support::wait_for_clipboard(**clipboard, before, kStepLimit);
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_EQ(*after, before);

  program->send_signal(SIGTERM);
  expect_orderly_end(*program);
}

// Drags `address` from another program onto the middle of `window` and
// lets go there, over the window system's drag and drop protocol, as a
// browser's address bar would; the dragging program's lines: the window's
// answer ("status take" or "status refuse"), then "dropped" or "left".
Result<std::string> drag_address_onto(const std::string& display, const std::string& address,
                                      const test_support::ShownWindow& window, const fs::path& transcript) {
  auto drag = BackgroundProgram::start(kPython,
                                       {MURMEX_XDND, "drag", address, fmt::format("{:#x}", window.id),
                                        std::to_string(window.x + window.width / 2),
                                        std::to_string(window.y + window.height / 2)},
                                       {"PATH=/usr/bin:/bin", "DISPLAY=" + display, "LANG=C.UTF-8"}, transcript);
  if (!drag) return std::move(drag).take_error();
  const auto code = (*drag)->wait_for_exit(kStepLimit);
  if (code != std::optional<int>(0)) return make_error("the drag did not end: {}", (*drag)->output());
  return (*drag)->output();
}

// How many times the window `label` finished loading a page.
std::size_t page_loads(std::string_view out, std::string_view label) {
  const std::string line = fmt::format("window \"{}\" finished loading ", label);
  std::size_t count = 0;
  for (auto at = out.find(line); at != std::string_view::npos; at = out.find(line, at + line.size())) ++count;
  return count;
}

// An address dragged from another program onto each of the program's three
// windows, as a user drags a link out of a browser: every window refuses
// the drop and never goes there. The address is a page on a loopback server
// that would call the program's commands if it ever loaded; the server
// never hears from the program, every window still shows the one page it
// loaded, and no call comes from anywhere but the program's pages. The web
// views' own folders are the user's alone.
TEST_F(DesktopProgramTest, WindowsNeverOpenAnAddressDroppedOnThem) {
  if (!fs::exists(kWish)) GTEST_SKIP() << "Tk's wish plays the user's editor (scripts/setup installs it)";
  const auto bindings = test_support::run_program(kPython, {"-c", "import gi; gi.require_version('Gtk', '3.0')"}, {},
                                                  home_.path());
  if (!bindings.ok() || bindings->exit_code != 0)
    GTEST_SKIP() << "Python's GTK bindings play the program the address is dragged from (scripts/setup installs them)";
  test_support::TestHttpServer web;
  web.fallback(test_support::answer(200, "OK", R"(<!doctype html><script>
window.webkit.messageHandlers.murmex.postMessage({id: 1, command: 'change_paste_method_setting',
    body: JSON.stringify({method: 'external_script'}), raw: false});
</script>)", {{"Content-Type", "text/html"}}));
  const std::string address = web.url("/dropped.html");

  finished_first_run_with_model(R"("review_instant_apply": false, )");
  auto program = launch({}, "drops");
  ASSERT_TRUE(program);
  const auto main = main_window(*program);
  ASSERT_TRUE(main) << program->output();
  ASSERT_TRUE(program->wait_for_output(
      [](std::string_view out) {
        return out.find(page_call("initialize_shortcuts")) != std::string_view::npos &&
               out.find("Review overlay window created successfully") != std::string_view::npos &&
               out.find("Registered brisko-keys shortcut: review_selection") != std::string_view::npos;
      },
      kStepLimit))
      << program->output();

  // Dragging works on this display: another program's window takes the address.
  auto sink = BackgroundProgram::start(kPython, {MURMEX_XDND, "sink", "110x50+900+700"},
                                       {"PATH=/usr/bin:/bin", "HOME=" + home_.path().string(), "DISPLAY=" + display(),
                                        "GDK_BACKEND=x11", "NO_AT_BRIDGE=1", "LANG=C.UTF-8"},
                                       transcript("drop_sink"));
  ASSERT_TRUE(sink.ok()) << sink.error();
  const auto drop_here = test_support::wait_for_shown_window(display(), "Drop here", kStepLimit);
  ASSERT_TRUE(drop_here.ok() && *drop_here) << (*sink)->output();
  const auto taken = drag_address_onto(display(), address, **drop_here, transcript("drag_to_sink"));
  ASSERT_TRUE(taken.ok()) << taken.error();
  EXPECT_TRUE(taken->starts_with("status take\n") && taken->ends_with("dropped\n")) << *taken;
  EXPECT_TRUE((*sink)->wait_for_output(
      [&](std::string_view out) { return out.find("dropped " + address) != std::string_view::npos; }, kStepLimit))
      << (*sink)->output();

  // Each of the program's windows refuses it.
  const auto drop_on = [&](const test_support::ShownWindow& window, const std::string& label) {
    SCOPED_TRACE(label);
    const auto answer = drag_address_onto(display(), address, window, transcript("drag_to_" + label));
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(*answer, "status refuse\nleft\n");
  };
  ASSERT_NO_FATAL_FAILURE(drop_on(*main, "main"));

  // The recording overlay, on a dictation that ends at its microphone card.
  auto toggle = launch({"--toggle-transcription"}, "drops_toggle");
  ASSERT_TRUE(toggle);
  EXPECT_EQ(toggle->wait_for_exit(kStepLimit), std::optional<int>(0)) << toggle->output();
  ASSERT_TRUE(program->wait_for_output(
      [](std::string_view out) {
        return in_order(out, "overlay 'error'", "page call get_app_settings from window recording_overlay");
      },
      kStepLimit))
      << program->output();
  const auto recording = test_support::wait_for_shown_window(display(), "Recording", kStepLimit,
                                                             [](const auto& w) { return w.width == 368 && w.height == 196; });
  ASSERT_TRUE(recording.ok() && *recording) << program->output();
  ASSERT_NO_FATAL_FAILURE(drop_on(**recording, "recording_overlay"));

  // The review card, over a sentence selected in the user's editor.
  auto editor = open_text_editor("The patient recieved the results in clinic today.");
  ASSERT_TRUE(editor);
  auto user = test_support::XTestClient::open(display());
  ASSERT_TRUE(user.ok()) << user.error();
  press_review_hotkey(**user);
  ASSERT_TRUE(program->wait_for_output(
      [](std::string_view out) { return out.find("page call analyze_text from window review_overlay") != std::string_view::npos; },
      kStepLimit))
      << program->output();
  const auto card = test_support::wait_for_shown_window(display(), "Review", kStepLimit,
                                                        [](const auto& w) { return w.x == 512 && w.y == 312; });
  ASSERT_TRUE(card.ok() && *card) << program->output();
  ASSERT_NO_FATAL_FAILURE(drop_on(**card, "review_overlay"));

  // Each window is still on the one page it loaded, asked to go nowhere else.
  const std::string out = program->output();
  EXPECT_EQ(web.request_count(), 0u) << "a window went to the dropped address\n" << out;
  for (const char* label : {"main", "recording_overlay", "review_overlay"}) EXPECT_EQ(page_loads(out, label), 1u) << label;
  EXPECT_EQ(out.find(" finished loading http"), std::string::npos) << out;
  EXPECT_EQ(out.find("is not one of the program's pages"), std::string::npos) << out;

  // The web views keep their data where the engine puts it by default,
  // under the program's name, and it is the user's alone.
  const std::string name = fs::path(MURMEX_PROGRAM).filename().string();
  for (const auto& folder : {home_ / "data" / name, home_ / "cache" / name})
    EXPECT_EQ(test_support::permission_bits(folder), "0700") << folder;

  program->send_signal(SIGTERM);
  expect_orderly_end(*program);
}

// The release note after an update, then the Advanced and Debug pages, as
// WebKitGTK draws them: the note's dialog closes by its button and stores the
// note as seen; each page opens from its sidebar entry.
TEST_F(DesktopProgramTest, ShowsTheReleaseNoteAndTheAdvancedAndDebugPages) {
  // An upgrade from a version that kept no last-seen note, with the Debug page offered.
  finished_first_run(R"("debug_mode": true, "experimental_enabled": true, "update_checks_enabled": false, )"
                     R"("settings_schema_version": 2)");
  auto program = launch({}, "pages");
  ASSERT_TRUE(program);
  const auto window = main_window(*program);
  ASSERT_TRUE(window) << program->output();
  const int x = window->x;
  const int y = window->y;

  // The note is taller than the window: its dialog fills the height, with the
  // Close button in the buttons' deeper accent green at its foot.
  const auto close = test_support::wait_for_screen_colour(display(), x + 565, y + 518, kAccentTextLight, kStartLimit);
  ASSERT_TRUE(close.ok()) << close.error();
  ASSERT_EQ(*close, kAccentTextLight) << std::hex << *close << "\n" << program->output();
  auto saved = test_support::save_screen_png(display(), artifacts() / "release_note.png");
  EXPECT_TRUE(saved.ok()) << saved.error();
  std::size_t from = program->output().size();
  ASSERT_TRUE(test_support::focus_and_click(display(), window->id, x + 547, y + 518).ok());
  EXPECT_TRUE(program->wait_for_output(
      [from](std::string_view out) { return in_order(out, from, {page_call("change_whats_new_last_seen_version_setting")}); },
      kStepLimit))
      << program->output();

  // Sidebar entries 32 px high; the current one takes the active colour.
  const std::pair<int, const char*> pages[] = {{365, "advanced_page.png"}, {399, "debug_page.png"}};
  for (const auto& [entry_y, png] : pages) {
    ASSERT_TRUE(test_support::focus_and_click(display(), window->id, x + 60, y + kBelowSpeechStatus + entry_y).ok());
    const auto current = test_support::wait_for_screen_colour(display(), x + 118, y + kBelowSpeechStatus + entry_y, kNavActiveLight, kStepLimit);
    ASSERT_TRUE(current.ok()) << current.error();
    EXPECT_EQ(*current, kNavActiveLight) << png << ": " << std::hex << *current;
    saved = test_support::save_screen_png(display(), artifacts() / png);
    EXPECT_TRUE(saved.ok()) << saved.error();
  }
  // The Advanced page asked for the accelerators when it opened.
  EXPECT_NE(program->output().find(page_call("get_available_accelerators")), std::string::npos) << program->output();

  program->send_signal(SIGTERM);
  expect_orderly_end(*program);
}

// A new user's first start shows the first run's microphone step (this
// machine reports no microphone, so the step explains that and waits); a
// user who finished it sees the speech status in the sidebar, and Advanced
// opens on the speech-model section.
TEST_F(DesktopProgramTest, ShowsTheFirstRunAndTheSpeechModelSection) {
  {
    auto program = launch({}, "first_run");
    ASSERT_TRUE(program);
    ASSERT_TRUE(main_window(*program));
    EXPECT_TRUE(program->wait_for_output(
        [](std::string_view out) { return out.find(page_call("get_available_microphones")) != std::string_view::npos; },
        kStepLimit))
        << program->output();
    // The wordmark's accent dot heads the step, centred in the window, once
    // the step has replaced the blank window.
    const auto window = test_support::wait_for_shown_window(display(), brand::brand().name, kStepLimit);
    ASSERT_TRUE(window.ok() && *window) << program->output();
    const auto dot = test_support::wait_for_screen_colour(display(), (*window)->x + 90, (*window)->y + 139, kAccentLight,
                                                          kStepLimit);
    ASSERT_TRUE(dot.ok()) << dot.error();
    EXPECT_EQ(*dot, kAccentLight) << std::hex << *dot;
    const auto saved = test_support::save_screen_png(display(), artifacts() / "first_run.png");
    EXPECT_TRUE(saved.ok()) << saved.error();
    // No speech model is chosen yet: a dictation toggled from a second launch
    // records nothing, shows no overlay, and the log says why.
    auto toggle = launch({"--toggle-transcription"}, "first_run_toggle");
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->wait_for_exit(kStepLimit), std::optional<int>(0)) << toggle->output();
    EXPECT_TRUE(program->wait_for_output(
        [](std::string_view out) {
          return out.find("No speech model is chosen yet; the press of transcribe starts no recording") !=
                 std::string_view::npos;
        },
        kStepLimit))
        << program->output();
    EXPECT_EQ(program->output().find("overlay '"), std::string::npos) << program->output();
    program->send_signal(SIGTERM);
    expect_orderly_end(*program);
  }

  finished_first_run();
  auto program = launch({}, "speech_model");
  ASSERT_TRUE(program);
  const auto window = main_window(*program);
  ASSERT_TRUE(window) << program->output();
  EXPECT_TRUE(program->wait_for_output(
      [](std::string_view out) { return out.find(page_call("initialize_shortcuts")) != std::string_view::npos; },
      kStepLimit))
      << program->output();
  // The sidebar is drawn below its entries, above its footer (whose line
  // wraps in this narrow sidebar), once the working window shows.
  const auto sidebar = test_support::wait_for_screen_colour(display(), window->x + 60, window->y + 505, kSidebarLight, kStepLimit);
  ASSERT_TRUE(sidebar.ok()) << sidebar.error();
  EXPECT_EQ(*sidebar, kSidebarLight) << std::hex << *sidebar;
  const auto status = test_support::save_screen_png(display(), artifacts() / "speech_status.png");
  EXPECT_TRUE(status.ok()) << status.error();
  // Advanced, the second entry of the System group, is marked current once
  // its page shows. With no model installed the status line's fix button
  // takes a row of its own in this narrow sidebar.
  constexpr int kAdvancedY = 445;
  ASSERT_TRUE(test_support::focus_and_click(display(), window->id, window->x + 60, window->y + kAdvancedY).ok());
  const auto current = test_support::wait_for_screen_colour(display(), window->x + 13, window->y + kAdvancedY, kNavActiveLight,
                                                            kStepLimit);
  ASSERT_TRUE(current.ok()) << current.error();
  EXPECT_EQ(*current, kNavActiveLight) << std::hex << *current;
  const auto saved = test_support::save_screen_png(display(), artifacts() / "speech_model_section.png");
  EXPECT_TRUE(saved.ok()) << saved.error();
  program->send_signal(SIGTERM);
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

// The rows of the history database as "text|recording file", oldest first.
std::vector<std::string> dictation_rows(const fs::path& database) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT transcription_text, file_name FROM transcription_history ORDER BY id", -1,
                           &query, nullptr) == SQLITE_OK) {
      while (sqlite3_step(query) == SQLITE_ROW) {
        rows.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(query, 0))) + "|" +
                       reinterpret_cast<const char*>(sqlite3_column_text(query, 1)));
      }
    }
    sqlite3_finalize(query);
  }
  sqlite3_close(db);
  return rows;
}

// The dictation left one history row, of `text`, whose recording exists; its
// path in `recording` where asked for.
void expect_one_kept_dictation(const fs::path& data, std::string_view text, const BackgroundProgram& program,
                               fs::path* recording = nullptr) {
  const auto rows = dictation_rows(data / "history.db");
  ASSERT_EQ(rows.size(), 1u) << program.output();
  EXPECT_EQ(rows[0].substr(0, rows[0].find('|')), text);
  const fs::path file = data / "recordings" / rows[0].substr(rows[0].find('|') + 1);
  ASSERT_TRUE(fs::exists(file)) << file;
  if (recording != nullptr) *recording = file;
}

constexpr std::string_view kClipboard = "Copied before the dictation";

// The user's editor: a Tk text box with the focus, which owns the clipboard
// with kClipboard. It prints its whole text at every change ("text:..."),
// on F12 what the clipboard holds ("clipboard:..."), and ends on Escape.
fs::path write_editor_script(const fs::path& folder) {
  const fs::path script = folder / "editor.tcl";
  std::ofstream(script) << "text .t -width 60 -height 4\n"
                        << "pack .t\n"
                        << "clipboard clear\n"
                        << "clipboard append {" << kClipboard << "}\n"
                        << R"(bind .t <<Modified>> {
  if {[.t edit modified]} {
    puts "text:[.t get 1.0 end-1c]"
    flush stdout
    .t edit modified 0
  }
}
bind .t <Key-F12> {
  puts "clipboard:[clipboard get]"
  flush stdout
}
bind .t <Key-Escape> { exit 0 }
tkwait visibility .t
focus -force .t
update
puts ready
flush stdout
)";
  return script;
}

// The time of the last transcription call, engine included, from the
// program's log ("Transcription completed in 4.97ms: ..."), in milliseconds.
std::optional<double> transcription_ms(std::string_view log) {
  constexpr std::string_view kCompleted = "[murmex_app_lib::actions][DEBUG] Transcription completed in ";
  const auto at = log.rfind(kCompleted);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string figure(log.substr(at + kCompleted.size(), 24));
  char* unit = nullptr;
  const double value = std::strtod(figure.c_str(), &unit);
  const std::string_view rest(unit);
  if (rest.starts_with("ms")) return value;
  if (rest.starts_with("\u00b5s") || rest.starts_with("us")) return value / 1000;
  if (rest.starts_with("ns")) return value / 1e6;
  if (rest.starts_with("s")) return value * 1000;
  return std::nullopt;
}

// A room whose microphone hears what is played in it: a private sound server
// with a null sink "room" whose monitor is the default microphone, and a
// sentence spoken into a WAV file by espeak-ng.
struct DesktopProgramTest::SoundRoom {
  ScratchDir home{"mxpa"};
  std::unique_ptr<test_support::PulseServer> server;
  std::uint32_t sink = 0;
  fs::path speech;
};

// The user's editor with the focus, and the user's hands on the keyboard.
struct DesktopProgramTest::Desk {
  std::unique_ptr<BackgroundProgram> editor;
  std::unique_ptr<test_support::XTestClient> user;
};

// Skips the test where this machine runs no sound server.
void DesktopProgramTest::open_sound_room(SoundRoom& room, std::string_view sentence) {
  auto sound = test_support::PulseServer::start(room.home.path());
  if (!sound) GTEST_SKIP() << "skipped: no audio server (" << sound.error() << ")";
  room.server = std::move(sound).value();
  auto sink = room.server->add_null_sink("room", "Room", 16000, 1);
  ASSERT_TRUE(sink.ok()) << sink.error();
  room.sink = *sink;
  ASSERT_TRUE(room.server->pactl({"set-default-source", "room.monitor"}).ok());
  ASSERT_TRUE(room.server->pactl({"set-default-sink", "room"}).ok());
  room.speech = room.home / "speech.wav";
  auto spoken = test_support::run_program("/usr/bin/espeak-ng", {"-w", room.speech.string(), std::string(sentence)},
                                          {}, room.home.path());
  ASSERT_TRUE(spoken.ok() && spoken->exit_code == 0);
}

// A user past the first run, made afresh: push to talk on the default
// shortcut, pasting with Ctrl+V (or `paste_method`), `model` chosen in an
// empty models folder, and `more` settings of the test's own, each after a
// comma. The data folder.
fs::path DesktopProgramTest::dictation_user(std::string_view model, std::string_view more,
                                            std::string_view paste_method) const {
  const auto data = home_ / "data" / brand::brand().identifier;
  fs::remove_all(data);
  fs::create_directories(data / "models");
  std::ofstream(data / "settings_store.json") << R"({"settings": {"bindings": {}, "push_to_talk": true,
      "audio_feedback": false, "onboarding_completed": true, "paste_method": ")" << paste_method << R"(",
      "clipboard_handling": "dont_modify", "selected_model": ")" << model << '"' << more << "}}";
  return data;
}

// A dictation user whose chosen model is a custom one in the models folder:
// the stand-in's scripted model, which answers `sentence`; `more` as for
// dictation_user. The data folder.
fs::path DesktopProgramTest::user_of_spoken_model(std::string_view sentence, std::string_view more) const {
  const auto data = dictation_user("spoken", more);
  test_support::scripted_model()
      .set_string(test_support::standin_keys::kText, sentence)
      .write(data / "models" / "spoken.gguf");
  return data;
}

// The program with the room's sound, once its hotkeys are in place; none
// (the test failed) when it did not get there.
std::unique_ptr<BackgroundProgram> DesktopProgramTest::launch_for_dictation(const SoundRoom& room,
                                                                            const std::string& run) {
  auto program = launch({}, run, {"PULSE_SERVER=" + room.server->address()});
  if (!program || !main_window(*program)) return nullptr;
  const bool ready = program->wait_for_output(
      [](std::string_view out) { return out.find(page_call("initialize_shortcuts")) != std::string_view::npos; },
      kStepLimit);
  EXPECT_TRUE(ready) << program->output();
  return ready ? std::move(program) : nullptr;
}

// The editor is opened after the program, so that it has the focus.
void DesktopProgramTest::sit_at_editor(Desk& desk, const SoundRoom& room, const std::string& run) {
  auto editor = BackgroundProgram::start(kWish, {write_editor_script(room.home.path()).string()},
                                         {"PATH=/usr/bin:/bin", "DISPLAY=" + display(), "HOME=" + home_.path().string()},
                                         transcript(run + "_editor"));
  ASSERT_TRUE(editor.ok()) << editor.error();
  desk.editor = std::move(editor).value();
  ASSERT_TRUE(desk.editor->wait_for_output(
      [](std::string_view out) { return out.find("ready\n") != std::string_view::npos; }, kStepLimit))
      << desk.editor->output();
  auto keyboard = test_support::XTestClient::open(display());
  ASSERT_TRUE(keyboard.ok()) << keyboard.error();
  desk.user = std::move(keyboard).value();
}

// Push to talk: the shortcut is held while the room's sentence is spoken, and
// while `while_held` runs after it; its Ctrl is let go `ctrl_let_go_after`
// after its Space, as people do.
void DesktopProgramTest::speak_holding_the_shortcut(BackgroundProgram& program, SoundRoom& room, Desk& desk,
                                                    const std::function<void()>& while_held,
                                                    std::chrono::milliseconds ctrl_let_go_after) {
  desk.user->key(XK_Control_L, true);
  desk.user->key(XK_space, true);
  ASSERT_TRUE(program.wait_for_output(
      [](std::string_view out) { return out.find("Recording started for binding") != std::string_view::npos; },
      kStepLimit))
      << program.output();
  ASSERT_TRUE(room.server->play(room.speech, "room").ok());
  if (while_held) while_held();
  desk.user->key(XK_space, false);
  if (ctrl_let_go_after.count() > 0) system_clock()->sleep_for(ctrl_let_go_after);
  desk.user->key(XK_Control_L, false);
}

// Until `text` is in the editor and the dictation in the history.
void DesktopProgramTest::wait_for_delivery(BackgroundProgram& program, Desk& desk, std::string_view text) {
  const std::string shown = "text:" + std::string(text) + "\n";
  ASSERT_TRUE(desk.editor->wait_for_output(
      [&](std::string_view out) { return out.find(shown) != std::string_view::npos; }, kStepLimit))
      << desk.editor->output() << program.output();
  ASSERT_TRUE(program.wait_for_output(
      [](std::string_view out) { return out.find("Saved history entry with id") != std::string_view::npos; },
      kStepLimit))
      << program.output();
}

// After the dictation delivered `text`: the clipboard holds the user's text
// again, and the editor, closed, held `text` once with nothing after it.
void DesktopProgramTest::expect_delivered_once(Desk& desk, std::string_view text) {
  auto& editor = *desk.editor;
  // The paste puts the user's text back on the clipboard a moment after it
  // pressed Ctrl+V, with nothing in the log to tell: ask the editor until
  // it holds the user's text again.
  const auto clock = system_clock();
  const auto asked_until = clock->now() + kStepLimit;
  std::size_t answers = 0;
  std::string last_answer;
  while (last_answer != kClipboard && clock->now() < asked_until) {
    desk.user->tap(XK_F12);
    ASSERT_TRUE(editor.wait_for_output(
        [&](std::string_view out) {
          std::size_t seen = 0;
          for (auto at = out.find("clipboard:"); at != std::string_view::npos; at = out.find("clipboard:", at + 1))
            ++seen;
          return seen > answers;
        },
        kStepLimit))
        << editor.output();
    ++answers;
    const std::string out = editor.output();
    const auto at = out.rfind("clipboard:") + std::string_view("clipboard:").size();
    last_answer = out.substr(at, out.find('\n', at) - at);
  }
  EXPECT_EQ(last_answer, kClipboard) << editor.output();
  desk.user->tap(XK_Escape);
  EXPECT_EQ(editor.wait_for_exit(kStepLimit), std::optional<int>(0)) << editor.output();
  const std::string typed = editor.output();
  const auto last_text = typed.rfind("text:") + std::string_view("text:").size();
  EXPECT_EQ(typed.substr(last_text, typed.find('\n', last_text) - last_text), text) << typed;
}

// A dictation for real, as a user makes it: the user's editor has the focus
// and something of the user's on the clipboard; the user holds the transcribe
// shortcut (push to talk) while a spoken sentence is played into a null sink
// whose monitor is the sound server's default microphone, and lets go. The
// stand-in speech library, scripted to the sentence, transcribes it; the
// sentence is pasted into the editor through the clipboard, which then holds
// the user's text again; the dictation is kept in the history with its
// recording, which holds the speech that was played. When the microphone is
// removed after the sentence and before the release, the stream reports it,
// the stop gives up waiting on the dead stream, and what was heard before is
// still transcribed, pasted and kept.
TEST_F(DesktopProgramTest, DictatesSpeechFromTheSoundServer) {
  constexpr std::string_view kSentence = "The patient denies chest pain.";
  for (const bool unplug : {false, true}) {
    SCOPED_TRACE(unplug ? "microphone removed before the stop" : "microphone kept");
    SoundRoom room;
    ASSERT_NO_FATAL_FAILURE(open_sound_room(room, kSentence));
    if (IsSkipped()) return;

    const auto data = user_of_spoken_model(kSentence);

    const std::string run = unplug ? "unplugged" : "dictation";
    auto program = launch_for_dictation(room, run);
    ASSERT_TRUE(program);
    Desk desk;
    ASSERT_NO_FATAL_FAILURE(sit_at_editor(desk, room, run));
    ASSERT_NO_FATAL_FAILURE(speak_holding_the_shortcut(*program, room, desk, [&] {
      if (!unplug) return;
      ASSERT_TRUE(room.server->remove_module(room.sink).ok());
      ASSERT_TRUE(program->wait_for_output(
          [](std::string_view out) {
            return out.find("[ERROR] Stream error: The audio device `Monitor of Room` is no longer available: ") !=
                   std::string_view::npos;
          },
          kStepLimit))
          << program->output();
    }));
    const auto clock = system_clock();
    const auto released = clock->now();
    ASSERT_NO_FATAL_FAILURE(wait_for_delivery(*program, desk, kSentence));
    const auto arrived = clock->now();
    EXPECT_EQ(program->output().find("Timed out waiting for EndOfStream from audio callback") != std::string::npos,
              unplug)
        << program->output();
    const auto engine_ms = transcription_ms(program->output());
    ASSERT_TRUE(engine_ms) << program->output();
    const double delivery_ms = std::chrono::duration<double, std::milli>(arrived - released).count() - *engine_ms;
    std::cout << "[" << run << "] hotkey release to text in the editor, less the transcription's " << *engine_ms
              << " ms: " << delivery_ms << " ms\n";
    RecordProperty(run + "_release_to_text_less_transcription_ms", std::to_string(delivery_ms));
    expect_delivered_once(desk, kSentence);

    fs::path recording;
    ASSERT_NO_FATAL_FAILURE(expect_one_kept_dictation(data, kSentence, *program, &recording));
    // The recording holds the speech (16 kHz mono 16-bit samples): loud, and
    // most of the sentence's length (voice-activity filtering drops the pauses).
    const double played_seconds = double(fs::file_size(room.speech) - 44) / 2 / 22050;  // espeak-ng's own WAV
    const std::string recorded = test_support::read_file(recording).substr(44);
    double sum = 0;
    for (std::size_t i = 0; i + 1 < recorded.size(); i += 2) {
      const auto x = static_cast<std::int16_t>(static_cast<std::uint8_t>(recorded[i]) |
                                               static_cast<std::uint8_t>(recorded[i + 1]) << 8);
      sum += double(x) * x;
    }
    const double samples = double(recorded.size() / 2);
    EXPECT_GE(samples / 16000, played_seconds * 0.6) << recording;
    EXPECT_GT(std::sqrt(sum / std::max(samples, 1.0)) / 32768, 0.02) << recording;

    program->send_signal(SIGTERM);
    expect_orderly_end(*program);
  }
}

// The same dictation with a speech model of the Canary engine, the fixture
// model built with the engine's ONNX interface: its preprocessor, encoder
// and decoder really run on the recording of the spoken sentence and decode
// the fixture's known English text, which is pasted once and kept.
TEST_F(DesktopProgramTest, DictatesWithTheCanaryEngine) {
  SoundRoom room;
  ASSERT_NO_FATAL_FAILURE(open_sound_room(room, "Take two tablets twice daily."));
  if (IsSkipped()) return;
  // What the fixture's decoder makes of English speech: its own text, the
  // comma included, which the stand-in plays no part in.
  constexpr std::string_view kTranscript = "Take two tablets, twice daily.";
  const auto data = dictation_user("canary-180m-flash");
  engines::testing::copy_fixture_dir("canary/flash", data / "models" / "canary-180m-flash");

  auto program = launch_for_dictation(room, "canary");
  ASSERT_TRUE(program);
  Desk desk;
  ASSERT_NO_FATAL_FAILURE(sit_at_editor(desk, room, "canary"));
  ASSERT_NO_FATAL_FAILURE(speak_holding_the_shortcut(*program, room, desk));
  ASSERT_NO_FATAL_FAILURE(wait_for_delivery(*program, desk, kTranscript));
  expect_delivered_once(desk, kTranscript);

  ASSERT_NO_FATAL_FAILURE(expect_one_kept_dictation(data, kTranscript, *program));
  program->send_signal(SIGTERM);
  expect_orderly_end(*program);
}

// A phrase of the user's library said in the sentence: its spoken trigger
// gives way to the phrase's text, fields as written, which is what the
// editor gets (once, through the paste, the clipboard given back); the
// history keeps the transcript as it was said.
TEST_F(DesktopProgramTest, DictatesAPhraseAndPastesItsText) {
  constexpr std::string_view kSentence = "The patient denies chest pain, follow up.";
  constexpr std::string_view kExpansion = "Follow up in [weeks] weeks, check ***.";
  SoundRoom room;
  ASSERT_NO_FATAL_FAILURE(open_sound_room(room, kSentence));
  if (IsSkipped()) return;
  const auto data = user_of_spoken_model(kSentence);
  // The user's library, made before this start, holds this phrase alone.
  {
    auto db = phrases::open_phrase_db(data / phrases::kPhraseDbFileName);
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_TRUE(phrases::prepare_phrase_db(*db).ok());
    const auto added = phrases::insert_phrase_row(*db, "fu", {"follow up"}, kExpansion, 0);
    ASSERT_TRUE(added.ok()) << added.error();
  }

  auto program = launch_for_dictation(room, "phrase");
  ASSERT_TRUE(program);
  Desk desk;
  ASSERT_NO_FATAL_FAILURE(sit_at_editor(desk, room, "phrase"));
  ASSERT_NO_FATAL_FAILURE(speak_holding_the_shortcut(*program, room, desk));
  const std::string expanded = "The patient denies chest pain, " + std::string(kExpansion);
  ASSERT_NO_FATAL_FAILURE(wait_for_delivery(*program, desk, expanded));
  expect_delivered_once(desk, expanded);

  ASSERT_NO_FATAL_FAILURE(expect_one_kept_dictation(data, kSentence, *program));
  program->send_signal(SIGTERM);
  expect_orderly_end(*program);
}

// Whether the live card's body draws text in two parts, as the light scheme
// colours them: ink in the text colour, and after all of it on the line ink
// in the lighter muted colour (the tentative words; the level meter and the
// caret are in the accent colour).
bool live_text_shows(const test_support::ScreenArea& body) {
  constexpr std::uint32_t kMuted = 0x52645a;
  const auto channel = [](std::uint32_t colour, int shift) { return static_cast<int>((colour >> shift) & 0xff); };
  int settled_end = -1;
  for (int y = 0; y < body.height; ++y)
    for (int x = 0; x < body.width; ++x) {
      const auto c = body.at(x, y);
      // Darker than any blend of the muted colour with the white card.
      if (channel(c, 16) + channel(c, 8) + channel(c, 0) < 3 * 60) settled_end = std::max(settled_end, x);
    }
  if (settled_end < 0) return false;
  int tentative = 0;
  for (int y = 0; y < body.height; ++y)
    for (int x = settled_end + 3; x < body.width; ++x) {
      const auto c = body.at(x, y);
      if (std::abs(channel(c, 16) - channel(kMuted, 16)) < 24 && std::abs(channel(c, 8) - channel(kMuted, 8)) < 24 &&
          std::abs(channel(c, 0) - channel(kMuted, 0)) < 24)
        ++tentative;
    }
  return tentative >= 20;
}

// The overlay's live card during a dictation with a model that streams: the
// window takes the card's size while the shortcut is held, and the card
// draws the text the model has so far, its settled part in the text colour
// and the part still tentative after it, lighter. The final text is pasted
// once the shortcut is let go.
TEST_F(DesktopProgramTest, ShowsTheLiveTextOnTheRecordingOverlay) {
  constexpr std::string_view kSentence = "The patient denies chest pain.";
  constexpr std::string_view kSettled = "The patient denies ";
  constexpr std::string_view kTentative = "chest pain.";
  SoundRoom room;
  ASSERT_NO_FATAL_FAILURE(open_sound_room(room, kSentence));
  if (IsSkipped()) return;
  // Live typing off: the live text shows on the card only, and the final
  // text is pasted at the end.
  const auto data = dictation_user("streamed", R"(, "overlay_style": "live", "live_typing": "off")");
  test_support::scripted_model()
      .set_bool(test_support::standin_keys::kStreaming, true)
      .set_strings(test_support::standin_keys::kStreamCommitted, {std::string(kSettled)})
      .set_strings(test_support::standin_keys::kStreamTentative, {std::string(kTentative)})
      .set_string(test_support::standin_keys::kStreamFinal, kSentence)
      .write(data / "models" / "streamed.gguf");

  auto program = launch_for_dictation(room, "live");
  ASSERT_TRUE(program);
  Desk desk;
  ASSERT_NO_FATAL_FAILURE(sit_at_editor(desk, room, "live"));
  ASSERT_NO_FATAL_FAILURE(speak_holding_the_shortcut(*program, room, desk, [&] {
    const auto overlay = test_support::wait_for_shown_window(
        display(), "Recording", kStepLimit, [](const auto& w) { return w.width == 368 && w.height == 160; });
    ASSERT_TRUE(overlay.ok() && *overlay) << "the overlay did not show at the live card's size\n" << program->output();
    const auto& window = **overlay;
    // The card's body, between its head and its foot (the card sits 12 px
    // in from the window's edges; head 34 px, foot 32 px, 1 px border).
    const int left = window.x + 13, top = window.y + 13 + 34, width = 342, height = 136 - 2 - 34 - 32;
    const auto body = test_support::wait_for_screen_area(display(), left, top, width, height, live_text_shows,
                                                         kStepLimit);
    const auto saved = test_support::save_window_png(display(), window, artifacts() / "recording_overlay_live_card.png");
    EXPECT_TRUE(saved.ok()) << saved.error();
    ASSERT_TRUE(body.ok()) << body.error();
    EXPECT_TRUE(live_text_shows(*body)) << program->output();
    const auto drawn = test_support::wait_for_shown_window(display(), "Recording", kStepLimit);
    ASSERT_TRUE(drawn.ok() && *drawn) << program->output();
    EXPECT_EQ((*drawn)->width, 368);
    EXPECT_EQ((*drawn)->height, 160);
  }));
  ASSERT_NO_FATAL_FAILURE(wait_for_delivery(*program, desk, kSentence));
  expect_delivered_once(desk, kSentence);
  ASSERT_NO_FATAL_FAILURE(expect_one_kept_dictation(data, kSentence, *program));
  program->send_signal(SIGTERM);
  expect_orderly_end(*program);
}

// ---- dictating into other makers' programs, the shortcut's Ctrl let go late

constexpr const char* kXterm = "/usr/bin/xterm";
constexpr const char* kMousepad = "/usr/bin/mousepad";
// People let go of the shortcut's Ctrl a moment after its Space; some keep
// it down longer than the program waits for it (1.5 s).
constexpr std::chrono::milliseconds kCtrlLetGoLate{400};
constexpr std::chrono::milliseconds kCtrlHeldOn{3000};

// What `file` holds once `done` holds for it (none: no file yet), or the last
// read when `limit` passed first.
std::optional<std::string> wait_for_file(const fs::path& file,
                                         const std::function<bool(const std::optional<std::string>&)>& done,
                                         std::chrono::milliseconds limit) {
  const auto clock = system_clock();
  const auto until = clock->now() + limit;
  for (;;) {
    std::optional<std::string> held;
    if (fs::exists(file)) held = test_support::read_file(file);
    if (done(held) || clock->now() >= until) return held;
    clock->sleep_for(std::chrono::milliseconds(50));
  }
}

// Gives the keyboard to the window titled `title` as a user does, with a
// click into it (at `x`, `y` inside), once it shows; the window.
Result<test_support::ShownWindow> click_into(const std::string& display, std::string_view title, int x, int y) {
  auto window = test_support::wait_for_shown_window(display, title, kStartLimit);
  if (!window) return std::move(window).take_error();
  if (!*window) return make_error("the window {} did not show", title);
  if (auto clicked = test_support::focus_and_click(display, (*window)->id, (*window)->x + x, (*window)->y + y);
      !clicked)
    return std::move(clicked).take_error();
  return **window;
}

// The dark pixels of the area: a light page's ink.
int ink_of(const test_support::ScreenArea& area) {
  int ink = 0;
  for (const auto pixel : area.pixels)
    if (((pixel >> 16) & 0xff) + ((pixel >> 8) & 0xff) + (pixel & 0xff) < 3 * 100) ++ink;
  return ink;
}
// More ink than a blinking caret makes: text was drawn.
constexpr int kWordsOfInk = 60;

// How many dictations the program has kept so far.
std::size_t kept_dictations(std::string_view log) {
  std::size_t kept = 0;
  for (auto at = log.find("Saved history entry with id"); at != std::string_view::npos;
       at = log.find("Saved history entry with id", at + 1))
    ++kept;
  return kept;
}

// Whether the server's keyboard, as every program reads it, has the left
// Ctrl down.
bool ctrl_down(const std::string& display) {
  return platform::x11::X11RawInput(display, std::make_shared<platform::x11::OwnInputLedger>()).key_down(0x11);
}

// A dictation typed into a terminal as a user makes it: the shortcut's Ctrl
// let go 400 ms after its Space, or held on past the program's wait for it,
// so the text goes out while it is down; or typed live while the shortcut is
// held, and its last words when it is let go, by the user's paste method
// (typed: a Ctrl+V would be byte 22 there). xterm runs cat into a file with
// its terminal raw, so every byte that arrives is kept as it came (a typed
// Ctrl+C would be byte 3 there instead of ending cat, a Ctrl+W byte 23): the
// sentence, then the user's Return, and nothing else; no Ctrl is left down.
TEST_F(DesktopProgramTest, TypesIntoATerminalWhileTheShortcutsCtrlIsLetGoLate) {
  constexpr std::string_view kSentence = "The patient denies chest pain.";
  if (!fs::exists(kXterm)) GTEST_SKIP() << "xterm is needed (scripts/setup installs it)";
  struct Run {
    std::string name;
    std::chrono::milliseconds lets_go_after;
    bool live;
  };
  const Run runs[] = {{"terminal_400ms", kCtrlLetGoLate, false},
                      {"terminal_3000ms", kCtrlHeldOn, false},
                      {"terminal_live", kCtrlLetGoLate, true}};
  for (const auto& [run, lets_go_after, live] : runs) {
    SCOPED_TRACE(run);
    SoundRoom room;
    ASSERT_NO_FATAL_FAILURE(open_sound_room(room, kSentence));
    if (IsSkipped()) return;
    const auto data = live ? dictation_user("streamed", R"(, "live_typing": "smooth")", "direct")
                           : dictation_user("spoken", R"(, "live_typing": "off")", "direct");
    if (live) {
      test_support::scripted_model()
          .set_bool(test_support::standin_keys::kStreaming, true)
          .set_strings(test_support::standin_keys::kStreamCommitted, {"The patient denies "})
          .set_string(test_support::standin_keys::kStreamFinal, kSentence)
          .write(data / "models" / "streamed.gguf");
    } else {
      test_support::scripted_model()
          .set_string(test_support::standin_keys::kText, kSentence)
          .write(data / "models" / "spoken.gguf");
    }
    auto program = launch_for_dictation(room, run);
    ASSERT_TRUE(program);

    const fs::path received = room.home / "received";
    Desk desk;
    auto terminal = BackgroundProgram::start(
        kXterm,
        {"-T", "murmex-terminal", "-geometry", "80x10+0+0", "-e", "/bin/sh", "-c",
         "stty raw -echo && exec cat > '" + received.string() + "'"},
        {"PATH=/usr/bin:/bin", "DISPLAY=" + display(), "HOME=" + home_.path().string()}, transcript(run + "_xterm"));
    ASSERT_TRUE(terminal.ok()) << terminal.error();
    desk.editor = std::move(terminal).value();
    // The file is there once the terminal is raw and cat reads it.
    ASSERT_TRUE(wait_for_file(received, [](const auto& held) { return held.has_value(); }, kStartLimit))
        << desk.editor->output();
    ASSERT_TRUE(click_into(display(), "murmex-terminal", 40, 40).ok()) << desk.editor->output();
    auto keyboard = test_support::XTestClient::open(display());
    ASSERT_TRUE(keyboard.ok()) << keyboard.error();
    desk.user = std::move(keyboard).value();

    ASSERT_NO_FATAL_FAILURE(speak_holding_the_shortcut(*program, room, desk, nullptr, lets_go_after));
    // Kept before it is typed, which waits for the Ctrl: the delivery's end;
    // live, kept once the last words went out.
    ASSERT_TRUE(program->wait_for_output(
        [live = live](std::string_view out) {
          return live ? kept_dictations(out) == 1 : out.find("Text pasted successfully in") != std::string_view::npos;
        },
        kStepLimit))
        << program->output();
    desk.user->tap(XK_Return);
    const auto arrived =
        wait_for_file(received, [](const auto& held) { return held && held->ends_with('\r'); }, kStepLimit);
    EXPECT_EQ(arrived, std::string(kSentence) + "\r");
    EXPECT_FALSE(ctrl_down(display()));
    program->send_signal(SIGTERM);
    expect_orderly_end(*program);
  }
}

// Live typing into a packaged GTK editor (Mousepad) while the push-to-talk
// shortcut is held: the words typed while Ctrl+Space is down, and the rest
// after Space (typed, the paste method) with Ctrl let go 400 ms later, are the
// sentence, and no shortcut took a letter (a Ctrl+W would have asked to
// close the document, a Ctrl+A and a letter replaced it), whichever keyboard
// back end serves the hotkeys. The editor's own Ctrl+S saves what it holds;
// no Ctrl is left down.
TEST_F(DesktopProgramTest, TypesLiveIntoAGtkEditorWhileTheShortcutsCtrlIsHeld) {
  constexpr std::string_view kSentence = "The patient denies chest pain.";
  if (!fs::exists(kMousepad)) GTEST_SKIP() << "mousepad is needed (scripts/setup installs it)";
  // Both keyboard back ends: the hook and the global shortcuts.
  for (const std::string back_end : {"brisko_keys", "shell"}) {
    SCOPED_TRACE(back_end);
    SoundRoom room;
    ASSERT_NO_FATAL_FAILURE(open_sound_room(room, kSentence));
    if (IsSkipped()) return;
    const auto data = dictation_user(
        "streamed", R"(, "live_typing": "smooth", "keyboard_implementation": ")" + back_end + '"', "direct");
    test_support::scripted_model()
        .set_bool(test_support::standin_keys::kStreaming, true)
        .set_strings(test_support::standin_keys::kStreamCommitted, {"The patient denies "})
        .set_string(test_support::standin_keys::kStreamFinal, kSentence)
        .write(data / "models" / "streamed.gguf");
    auto program = launch_for_dictation(room, "gtk_editor_" + back_end);
    ASSERT_TRUE(program);

    const fs::path notes = room.home / "notes.txt";
    std::ofstream(notes).close();
    const fs::path editor_home = room.home / "editor";
    fs::create_directories(editor_home);
    Desk desk;
    // On its own: no session bus (so no portal services start on the test's),
    // settings in memory.
    auto editor = BackgroundProgram::start(
        kMousepad, {notes.string()},
        {"PATH=/usr/bin:/bin", "DISPLAY=" + display(), "HOME=" + editor_home.string(),
         "XDG_CONFIG_HOME=" + (editor_home / "config").string(), "XDG_DATA_HOME=" + (editor_home / "data").string(),
         "XDG_CACHE_HOME=" + (editor_home / "cache").string(), "XDG_RUNTIME_DIR=" + runtime_.path.string(),
         "DBUS_SESSION_BUS_ADDRESS=disabled:", "GTK_USE_PORTAL=0", "GSETTINGS_BACKEND=memory", "NO_AT_BRIDGE=1",
         "LANG=C.UTF-8"},
        transcript("gtk_editor_mousepad_" + back_end));
    ASSERT_TRUE(editor.ok()) << editor.error();
    desk.editor = std::move(editor).value();
    const auto window = click_into(display(), notes.string() + " - Mousepad", 320, 240);
    ASSERT_TRUE(window.ok()) << window.error() << desk.editor->output();
    auto keyboard = test_support::XTestClient::open(display());
    ASSERT_TRUE(keyboard.ok()) << keyboard.error();
    desk.user = std::move(keyboard).value();
    // What the editor holds, saved with its own keys.
    const auto saved = [&](const std::string& expected) {
      desk.user->key(XK_Control_L, true);
      desk.user->tap(XK_s);
      desk.user->key(XK_Control_L, false);
      return wait_for_file(notes, [&](const auto& held) { return held == expected; }, kStepLimit);
    };

    // The editor's page, below its menu bar and left of its scroll bar, as it
    // looks empty.
    const int page_x = window->x + 2, page_y = window->y + 26, page_width = window->width - 30,
              page_height = window->height - 40;
    const auto empty = test_support::wait_for_screen_area(
        display(), page_x, page_y, page_width, page_height,
        [](const auto& area) {
          // Drawn: mostly the page's white.
          const auto white = std::count(area.pixels.begin(), area.pixels.end(), 0xffffffu);
          return white * 10 > static_cast<std::ptrdiff_t>(area.pixels.size()) * 8;
        },
        kStepLimit);
    ASSERT_TRUE(empty.ok()) << empty.error();
    const int blank_ink = ink_of(*empty);

    ASSERT_NO_FATAL_FAILURE(speak_holding_the_shortcut(
        *program, room, desk,
        [&] {
          // Typed while the shortcut is held: text shows on the page.
          const auto page = test_support::wait_for_screen_area(
              display(), page_x, page_y, page_width, page_height,
              [&](const auto& area) { return ink_of(area) > blank_ink + kWordsOfInk; }, kStepLimit);
          (void)test_support::save_screen_png(display(), artifacts() / ("gtk_editor_typed_live_" + back_end + ".png"));
          ASSERT_TRUE(page.ok()) << page.error();
          EXPECT_GT(ink_of(*page), blank_ink + kWordsOfInk) << "nothing was typed while the shortcut was held";
        },
        kCtrlLetGoLate));
    ASSERT_TRUE(program->wait_for_output([](std::string_view out) { return kept_dictations(out) == 1; }, kStepLimit))
        << program->output();
    EXPECT_EQ(saved(std::string(kSentence)), std::string(kSentence)) << desk.editor->output();
    EXPECT_FALSE(ctrl_down(display()));
    ASSERT_NO_FATAL_FAILURE(expect_one_kept_dictation(data, kSentence, *program));
    program->send_signal(SIGTERM);
    expect_orderly_end(*program);
  }
}

// Whether the page's heading band shows a heading: ink in the text colour
// over more than a speck of it.
bool heading_drawn(const test_support::ScreenArea& band) {
  const auto channel = [](std::uint32_t colour, int shift) { return static_cast<int>((colour >> shift) & 0xff); };
  int ink = 0;
  for (const auto pixel : band.pixels)
    if (channel(pixel, 16) + channel(pixel, 8) + channel(pixel, 0) < 3 * 100) ++ink;
  return ink >= 40;
}

// Home as WebKitGTK draws it, for a user with a dictation kept from an
// earlier session: the latest dictation shows; a dictation made while Home
// shows is read in; then the sidebar takes the user to every section, each
// page asking the program for what it shows and drawing its own heading in
// Home's place, and back to Home, with the latest dictation again.
TEST_F(DesktopProgramTest, ShowsHomeWithItsHistoryThroughADictationAndEverySectionAfter) {
  constexpr std::string_view kSentence = "The patient denies chest pain.";
  SoundRoom room;
  ASSERT_NO_FATAL_FAILURE(open_sound_room(room, kSentence));
  if (IsSkipped()) return;
  // The Advanced page asks for the accelerators of its experimental options as it opens.
  user_of_spoken_model(kSentence, R"(, "experimental_enabled": true, "whats_new_last_seen_version": ")" +
                                      std::string(build_info::version()) + '"');
  {
    SCOPED_TRACE("the earlier session");
    auto program = launch_for_dictation(room, "home_earlier");
    ASSERT_TRUE(program);
    Desk desk;
    ASSERT_NO_FATAL_FAILURE(sit_at_editor(desk, room, "home_earlier"));
    ASSERT_NO_FATAL_FAILURE(speak_holding_the_shortcut(*program, room, desk));
    ASSERT_NO_FATAL_FAILURE(wait_for_delivery(*program, desk, kSentence));
    expect_delivered_once(desk, kSentence);
    program->send_signal(SIGTERM);
    expect_orderly_end(*program);
  }

  auto program = launch_for_dictation(room, "home");
  ASSERT_TRUE(program);
  const auto shown = test_support::wait_for_shown_window(display(), brand::brand().name, kStepLimit);
  ASSERT_TRUE(shown.ok() && *shown) << program->output();
  const auto window = **shown;
  // The latest dictation's card, below the phrases in a window this narrow
  // (beside this week's counts, which the kept dictation began): a point of
  // it right of its title.
  const auto latest_dictation_shows = [&](std::string_view when) {
    const auto card = test_support::wait_for_screen_colour(display(), window.x + 380, window.y + 538, kPanelLight, kStepLimit);
    ASSERT_TRUE(card.ok()) << card.error();
    EXPECT_EQ(*card, kPanelLight) << "no latest dictation " << when << ": " << std::hex << *card;
  };
  latest_dictation_shows("at the start");
  const auto saved = test_support::save_screen_png(display(), artifacts() / "home_with_history.png");
  EXPECT_TRUE(saved.ok()) << saved.error();

  {
    SCOPED_TRACE("a dictation while Home shows");
    Desk desk;
    ASSERT_NO_FATAL_FAILURE(sit_at_editor(desk, room, "home"));
    ASSERT_NO_FATAL_FAILURE(speak_holding_the_shortcut(*program, room, desk));
    ASSERT_NO_FATAL_FAILURE(wait_for_delivery(*program, desk, kSentence));
    // Home reads the history again once the new entry is announced.
    const auto kept_at = program->output().find("Saved history entry with id");
    EXPECT_TRUE(program->wait_for_output(
        [&](std::string_view out) { return out.find(page_call("get_history_entries"), kept_at) != std::string_view::npos; },
        kStepLimit))
        << program->output();
    // The user closes the editor, which stood in front of the window.
    expect_delivered_once(desk, kSentence);
  }
  latest_dictation_shows("after the dictation");
  // Every page's heading starts at the content's top left; Home's, as it
  // stands after the dictation, is what the other pages replace: taken once
  // two looks in a row agree (the editor stood over it a moment ago).
  const auto heading_band = [&](const std::function<bool(const test_support::ScreenArea&)>& shows) {
    return test_support::wait_for_screen_area(display(), window.x + 150, window.y + 56, 380, 40, shows, kStepLimit);
  };
  std::vector<std::uint32_t> last_look;
  const auto home_heading = heading_band([&last_look](const test_support::ScreenArea& band) {
    const bool settled = heading_drawn(band) && band.pixels == last_look;
    last_look = band.pixels;
    return settled;
  });
  ASSERT_TRUE(home_heading.ok()) << home_heading.error();
  ASSERT_TRUE(heading_drawn(*home_heading) && home_heading->pixels == last_look) << "Home's heading did not settle";

  // Each entry's middle, from the top of the window (below the speech status
  // line of an installed model), and the call its page makes as it opens.
  struct Stop {
    const char* section;
    int y;
    const char* call;
  };
  constexpr Stop kStops[] = {{"phrases", 135, "get_phrases"},
                             {"dictation", 169, "get_current_model"},
                             {"cleanup", 203, "get_cleanup_prefs"},
                             {"dictionaries", 237, "get_custom_dictionary_words"},
                             {"history", 301, "get_history_entries"},
                             {"advanced", 365, "get_available_accelerators"},
                             {"about", 399, "get_app_dir_path"},
                             {"home", 71, "get_phrases"}};
  for (const auto& stop : kStops) {
    SCOPED_TRACE(stop.section);
    const std::size_t from = program->output().size();
    const int entry_y = window.y + kBelowReadySpeechStatus + stop.y;
    ASSERT_TRUE(test_support::focus_and_click(display(), window.id, window.x + 60, entry_y).ok());
    const auto current = test_support::wait_for_screen_colour(display(), window.x + 118, entry_y, kNavActiveLight, kStepLimit);
    ASSERT_TRUE(current.ok()) << current.error();
    EXPECT_EQ(*current, kNavActiveLight) << std::hex << *current;
    const std::string call = page_call(stop.call);
    ASSERT_TRUE(program->wait_for_output(
        [&](std::string_view out) { return out.find(call, from) != std::string_view::npos; }, kStepLimit))
        << "the page did not open\n" << program->output();
    const bool home = std::string_view(stop.section) == "home";
    const auto own_heading = [&](const test_support::ScreenArea& band) {
      return heading_drawn(band) && (band.pixels == home_heading->pixels) == home;
    };
    const auto heading = heading_band(own_heading);
    ASSERT_TRUE(heading.ok()) << heading.error();
    const auto picture = test_support::save_screen_png(display(), artifacts() / ("after_home_" + std::string(stop.section) + ".png"));
    EXPECT_TRUE(picture.ok()) << picture.error();
    ASSERT_TRUE(own_heading(*heading)) << "the page's heading is not drawn in Home's place";
  }
  latest_dictation_shows("back on Home");

  program->send_signal(SIGTERM);
  expect_orderly_end(*program);
}

// How long a sound is heard in 16 kHz mono samples: its 20 ms stretches
// louder than -40 dBFS, in seconds. Speech is loud in most of them, a quiet
// room in none.
double loud_seconds(std::span<const float> samples) {
  constexpr std::size_t kStretch = 320;
  std::size_t loud = 0;
  for (std::size_t at = 0; at + kStretch <= samples.size(); at += kStretch) {
    double sum = 0;
    for (std::size_t i = at; i < at + kStretch; ++i) sum += double(samples[i]) * samples[i];
    if (std::sqrt(sum / kStretch) > 0.01) ++loud;
  }
  return double(loud) * kStretch / 16000;
}

// A dictation's recording played from its History row in WebKitGTK: the row's
// play button, clicked as a user does, has the page look the file up and
// play it, and the speech comes out of the sound server's default output
// (the room, heard through its monitor): quiet until the press, then loud
// for nearly as long as the recording itself is.
TEST_F(DesktopProgramTest, PlaysADictationsRecordingFromItsHistoryRow) {
  constexpr std::string_view kSentence = "The patient denies chest pain.";
  SoundRoom room;
  ASSERT_NO_FATAL_FAILURE(open_sound_room(room, kSentence));
  if (IsSkipped()) return;
  const auto data = user_of_spoken_model(
      kSentence, R"(, "whats_new_last_seen_version": ")" + std::string(build_info::version()) + '"');
  auto program = launch_for_dictation(room, "playback");
  ASSERT_TRUE(program);
  const auto shown = test_support::wait_for_shown_window(display(), brand::brand().name, kStepLimit);
  ASSERT_TRUE(shown.ok() && *shown) << program->output();
  const auto window = **shown;
  {
    Desk desk;
    ASSERT_NO_FATAL_FAILURE(sit_at_editor(desk, room, "playback"));
    ASSERT_NO_FATAL_FAILURE(speak_holding_the_shortcut(*program, room, desk));
    ASSERT_NO_FATAL_FAILURE(wait_for_delivery(*program, desk, kSentence));
    // The user closes the editor, which stood in front of the window.
    expect_delivered_once(desk, kSentence);
  }
  fs::path recording;
  ASSERT_NO_FATAL_FAILURE(expect_one_kept_dictation(data, kSentence, *program, &recording));
  const auto recorded = audio::read_wav_samples(recording);
  ASSERT_TRUE(recorded.ok()) << recorded.error();
  const double recorded_loud = loud_seconds(*recorded);
  ASSERT_GT(recorded_loud, 0.5) << recording;

  // History, from the sidebar (below the status line of an installed model);
  // its one row's card is drawn where Home shows its page's background.
  const std::size_t before_history = program->output().size();
  ASSERT_TRUE(test_support::focus_and_click(display(), window.id, window.x + 60,
                                            window.y + kBelowReadySpeechStatus + 301).ok());
  ASSERT_TRUE(program->wait_for_output(
      [&](std::string_view out) { return out.find(page_call("get_history_entries"), before_history) != std::string_view::npos; },
      kStepLimit))
      << program->output();
  const auto card = test_support::wait_for_screen_colour(display(), window.x + 172, window.y + 262, kPanelLight, kStepLimit);
  const auto picture = test_support::save_screen_png(display(), artifacts() / "history_row.png");
  EXPECT_TRUE(picture.ok()) << picture.error();
  ASSERT_TRUE(card.ok()) << card.error();
  ASSERT_EQ(*card, kPanelLight) << "no history row: " << std::hex << *card;

  // The room's output, heard for a quarter of a second before the press.
  auto [heard, ears] = channel<std::vector<float>>();
  auto listening = room.server->record_raw("room.monitor", 16000, 1, 20, [to_test = std::move(heard)](std::span<const float> s) {
    to_test.send(std::vector<float>(s.begin(), s.end()));
  });
  ASSERT_TRUE(listening.ok()) << listening.error();
  std::vector<float> before_press;
  while (before_press.size() < 4000) {
    auto chunk = ears.recv_timeout(kStepLimit).first;
    ASSERT_TRUE(chunk) << "the room's monitor records nothing";
    before_press.insert(before_press.end(), chunk->begin(), chunk->end());
  }

  const std::size_t before_play = program->output().size();
  ASSERT_TRUE(test_support::focus_and_click(display(), window.id, window.x + 192, window.y + 248).ok());
  ASSERT_TRUE(program->wait_for_output(
      [&](std::string_view out) { return out.find(page_call("get_audio_file_path"), before_play) != std::string_view::npos; },
      kStepLimit))
      << program->output();
  const auto clock = system_clock();
  const auto heard_until = clock->now() + kStepLimit;
  std::vector<float> after_press;
  while (loud_seconds(after_press) < recorded_loud * 0.8 && clock->now() < heard_until) {
    auto chunk = ears.recv_timeout(heard_until - clock->now()).first;
    if (!chunk) break;
    after_press.insert(after_press.end(), chunk->begin(), chunk->end());
  }
  const auto played = test_support::save_screen_png(display(), artifacts() / "history_row_played.png");
  EXPECT_TRUE(played.ok()) << played.error();
  EXPECT_EQ(loud_seconds(before_press), 0.0);
  EXPECT_GE(loud_seconds(after_press), recorded_loud * 0.8)
      << "heard " << after_press.size() / 16000.0 << " s of the room, the recording is loud for " << recorded_loud
      << " s\n"
      << program->output();

  listening->reset();
  program->send_signal(SIGTERM);
  expect_orderly_end(*program);
}


// ---- what a run loads --------------------------------------------------------------

// The file names of the shared objects the dynamic loader took in for a run,
// from its LD_DEBUG=files report, those loaded at run time included.
std::vector<std::string> loaded_objects(std::string_view report) {
  std::vector<std::string> names;
  for (auto at = report.find("file="); at != std::string_view::npos; at = report.find("file=", at)) {
    at += 5;
    const auto end = report.find_first_of(" \t\n", at);
    names.push_back(fs::path(std::string(report.substr(at, end - at))).filename().string());
  }
  return names;
}

// The desktop's libraries, which only the desktop back end needs.
constexpr std::string_view kDesktopLibraries[] = {
    "libgtk-3.", "libgdk-3.", "libwebkit2gtk", "libjavascriptcoregtk", "libsoup", "libayatana-appindicator",
    "libX11.", "libXtst.", "libXi.", "libpulse", "libmurmex_desktop."};
// Loaded on demand as well: the HTTP client's libcurl at the first request,
// libarchive at the first unpacking, OpenCC at the first script conversion,
// libsndfile at the first sound decoded, the speech library once a run needs
// its models or devices.
constexpr std::string_view kOnDemandLibraries[] = {"libcurl.", "libarchive.", "libopencc.", "libsndfile.",
                                                   "libtranscribe."};

// The environment a running instance of the test's own reads.
class FixedEnvironment final : public platform::Environment {
 public:
  explicit FixedEnvironment(std::map<std::string, std::string, std::less<>> values) : values_(std::move(values)) {}
  std::optional<std::string> get(std::string_view name) const override {
    const auto found = values_.find(name);
    return found == values_.end() ? std::nullopt : std::optional<std::string>(found->second);
  }

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

// That instance's main thread, played by the test: posted work waits for run_posted().
class PostedWork final : public platform::EventLoop {
 public:
  Status post(std::function<void()> job) override {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    return {};
  }
  int run() override { return 0; }
  void request_exit(int) override {}
  Status send_log_line(std::string_view, int) override { return {}; }
  std::size_t run_posted() {
    std::vector<std::function<void()>> jobs;
    {
      std::lock_guard lock(mutex_);
      jobs.swap(jobs_);
    }
    for (auto& job : jobs) job();
    return jobs.size();
  }

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> jobs_;
};

// A private runtime folder with a name short enough for the instance socket.
struct ShortRuntimeDir {
  ShortRuntimeDir() {
    char name[] = "/tmp/mxld.XXXXXX";
    path = ::mkdtemp(name) ? fs::path(name) : fs::path();
  }
  ~ShortRuntimeDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

// A run of the program without a display, in a home of its own.
std::vector<std::string> displayless_environment(const ScratchDir& home, const fs::path& runtime) {
  return {"HOME=" + home.path().string(),
          "XDG_RUNTIME_DIR=" + runtime.string(),
          "XDG_CONFIG_HOME=" + (home / "config").string(),
          "XDG_DATA_HOME=" + (home / "data").string(),
          "XDG_CACHE_HOME=" + (home / "cache").string(),
          "XDG_STATE_HOME=" + (home / "state").string(),
          "DISPLAY=",
          "WAYLAND_DISPLAY=",
          "LANG=C.UTF-8"};
}

// A model listing, and a launch that hands its command line to the running
// instance (played here by the test's own listener on the program's socket),
// map none of the desktop's libraries nor the ones loaded on demand, and the
// hand-over needs no display.
TEST(DesktopProgramLoads, HeadlessRunsAndHandOversMapNoDesktopLibrary) {
  struct Case {
    std::string_view name;
    std::vector<std::string> args;
    bool hands_over;
  };
  const Case cases[] = {
      {"model listing", {"--list-models", "--json"}, false},
      {"second launch", {"--toggle-transcription"}, true},
  };
  for (const Case& run_case : cases) {
    SCOPED_TRACE(std::string(run_case.name));
    ScratchDir home("murmex-loads");
    ShortRuntimeDir runtime;
    ASSERT_FALSE(runtime.path.empty());
    auto loop = std::make_shared<PostedWork>();
    std::vector<std::vector<std::string>> handed;
    std::unique_ptr<platform::linux_desktop::SocketSingleInstance> running;
    if (run_case.hands_over) {
      running = std::make_unique<platform::linux_desktop::SocketSingleInstance>(
          brand::brand().identifier,
          std::make_shared<FixedEnvironment>(
              std::map<std::string, std::string, std::less<>>{{"XDG_RUNTIME_DIR", runtime.path.string()}}),
          loop);
      auto claimed = running->claim({"running"}, "/", [&](std::vector<std::string> args, fs::path) {
        handed.push_back(std::move(args));
      });
      ASSERT_TRUE(claimed.ok()) << claimed.error();
      ASSERT_TRUE(*claimed);
    }
    auto env = displayless_environment(home, runtime.path);
    env.push_back("LD_DEBUG=files");
    auto run = test_support::run_program(MURMEX_PROGRAM, run_case.args, env, home.path());
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->exit_code, 0) << run->err;

    const auto objects = loaded_objects(run->err);
    // The report is there at all: the C++ library is loaded by every run.
    EXPECT_NE(std::find(objects.begin(), objects.end(), "libstdc++.so.6"), objects.end()) << run->err;
    for (const auto& object : objects) {
      for (const auto library : kDesktopLibraries) {
        EXPECT_FALSE(object.starts_with(library)) << object << " was loaded";
      }
      for (const auto library : kOnDemandLibraries) {
        EXPECT_FALSE(object.starts_with(library)) << object << " was loaded";
      }
    }
    if (run_case.hands_over) {
      EXPECT_EQ(loop->run_posted(), 1u);
      ASSERT_EQ(handed.size(), 1u);
      EXPECT_EQ(handed[0].back(), "--toggle-transcription");
    }
  }
}

// A desktop start that cannot be had ends with a line saying why, and lets
// go of the single instance: without its module beside it, the program names
// the module and the loader's reason; with it, the module loads (everything
// it takes from the program found at once) and finds no display.
TEST(DesktopProgramLoads, ADesktopStartThatCannotBeHadSaysWhy) {
  ScratchDir scratch("murmex-module");
  // The program alone in a folder of its own.
  const fs::path alone = scratch / "alone" / "murmex";
  fs::create_directories(alone.parent_path());
  std::error_code linked;
  fs::create_hard_link(MURMEX_PROGRAM, alone, linked);
  if (linked) fs::copy_file(MURMEX_PROGRAM, alone);

  struct Case {
    std::string_view name;
    fs::path program;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"no module beside the program",
       alone,
       {"the desktop back end is not available: ", (alone.parent_path() / "libmurmex_desktop.so").string(),
        "cannot open shared object file"}},
      {"no display", MURMEX_PROGRAM, {"no display: the desktop program needs a graphical session"}},
  };
  for (const Case& start_case : cases) {
    SCOPED_TRACE(std::string(start_case.name));
    ScratchDir home("murmex-module-home");
    ShortRuntimeDir runtime;
    ASSERT_FALSE(runtime.path.empty());
    auto run = test_support::run_program(start_case.program, {}, displayless_environment(home, runtime.path),
                                         home.path());
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->exit_code, 1) << run->err;
    for (const auto& part : start_case.said) EXPECT_NE(run->err.find(part), std::string::npos) << part << "\n" << run->err;
    EXPECT_FALSE(fs::exists(runtime.path / (brand::brand().identifier + std::string(".instance"))))
        << "the instance socket is left behind";
  }
}

}  // namespace
}  // namespace murmex
