#include "shell/startup.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app_context/app_handle.h"
#include "brand/brand.h"
#include "common/log.h"
#include "common/log_filter.h"
#include "common/testing/log_capture.h"
#include "platform/events.h"
#include "platform/registry.h"
#include "platform/sim/sim_audio.h"
#include "platform/sim/sim_input.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/sim/sim_window_focus.h"
#include "settings/app_settings.h"
#include "settings/settings_service.h"
#include "shell/testing/shell_desktop.h"
#include "transcription/transcription_manager.h"
#include "webui/window_icon.h"

namespace murmex::shell {
namespace {

namespace fs = std::filesystem;
using platform::RegistryRoot;
using platform::RegistryValue;

constexpr const char* kConsentKey = "Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone";
constexpr const char* kNonPackagedKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone\\NonPackaged";

const std::vector<models::OfferedModel> kNoOffers;

// A launch of the desktop program on the simulated desktop. What the test
// wants to see while the program runs it does in `while_running`, on the
// main thread, which then quits from the tray as the user would.
struct Launch {
  Launch() {
    d.desktop->set_executable_path("/opt/murmex/murmex");
    d.settings([](settings::AppSettings&) {});
  }

  fs::path data_dir() const { return d.scratch.path() / "roaming" / brand::brand().identifier; }
  void install_model() const {
    fs::create_directories(data_dir() / "models");
    // A model file of the user's own: found in the folder, installed.
    std::ofstream(data_dir() / "models" / "own-model.gguf") << "GGUF";
  }

  int run(cli::CliArgs args = {}) {
    DesktopEnvironment env;
    env.platform = d.platform();
    if (audio) platform::sim::attach_audio(env.platform, audio);
    if (fit_platform) fit_platform(env.platform);
    env.argv = argv;
    env.working_dir = d.scratch.path();
    env.speech.model_sources.offered = &kNoOffers;
    env.console = [this](std::string_view line) { console += line; };
    env.fatal = [this](std::string_view line) { fatal += line; };
    env.clock = d.clock;
    env.stores = d.stores;
    env.starter_pack = [] { return std::vector<phrases::StarterPhrase>{}; };
    env.on_step = [this](std::string_view step) {
      steps.emplace_back(step);
      if (at_step) at_step(step);
      // The last step runs just before the main loop, which takes this first.
      if (step == shell::steps::kVisibility) {
        (void)d.shell->post([this] {
          if (while_running) while_running();
          d.shell->pick_menu_entry("quit");
        });
      }
    };
    return run_desktop(args, std::move(env));
  }

  bool ran(std::string_view step) const { return std::find(steps.begin(), steps.end(), step) != steps.end(); }
  bool main_window_shown() const {
    auto w = d.windows->window("main");
    return w && w->visible;
  }

  testing::ShellDesktop d;
  std::shared_ptr<platform::sim::SimAudioHost> audio;  // none: the desktop's own (no microphone)
  // Changes the services the program runs on (keyboard, focus) before it starts.
  std::function<void(platform::Platform&)> fit_platform;
  std::vector<std::string> argv = {"/opt/murmex/murmex"};
  std::vector<std::string> steps;
  std::string console;
  std::string fatal;
  std::function<void()> while_running;
  // Called at each step of start-up as it begins, on the main thread.
  std::function<void(std::string_view step)> at_step;
};

const std::vector<std::string> kNormalOrder = {"log",
                                               "single-instance",
                                               "main window",
                                               "log switches",
                                               "model manager",
                                               "transcription manager",
                                               "recording manager",
                                               "history manager",
                                               "phrase manager",
                                               "usage counter",
                                               "speech back ends",
                                               "managed services",
                                               "review state",
                                               "typed expander state",
                                               "dictation",
                                               "typed expander",
                                               "tray icon",
                                               "autostart",
                                               "overlay windows",
                                               "command services",
                                               "deep links",
                                               "dictionaries",
                                               "grammar warm-up",
                                               "overlay switch",
                                               "accelerator warm-up",
                                               "no tray",
                                               "main window visibility"};

// Each failure once: a fatal one ends start-up with its message and nothing
// after its step runs; any other is logged and the program runs and quits
// from the tray with 0.
TEST(DesktopStartUp, RunsInOrderAndStopsOnlyForFatalFailures) {
  struct Case {
    const char* name;
    std::function<void(Launch&)> inject;
    std::string fatal_prefix;  // empty: not fatal
    std::string last_step;     // fatal: the step that failed
  };
  const auto directory_at = [](const char* name) {
    return [name](Launch& l) { fs::create_directories(l.data_dir() / name); };
  };
  const std::vector<Case> cases = {
      {"nothing fails", [](Launch&) {}, "", ""},
      {"always-on microphone", [](Launch& l) { l.d.settings([](settings::AppSettings& s) { s.always_on_microphone = true; }); },
       "Failed to initialize recording manager: Failed to open recorder: No input device found", "recording manager"},
      {"history database", directory_at("history.db"), "Failed to initialize history manager: ", "history manager"},
      {"phrase database", directory_at("phrases.db"), "Failed to initialize phrase manager: ", "phrase manager"},
      {"tray icon", [](Launch& l) { l.d.shell->fail_tray("no notification area"); },
       "Failed to create the tray icon: no notification area", "tray icon"},
      {"main window", [](Launch& l) { l.d.windows->fail_window_creation("no web view runtime"); },
       "Failed to setup app: no web view runtime", "main window"},
      {"usage writer", directory_at("usage.db"), "", ""},
      {"typed expander", [](Launch& l) { l.d.settings([](settings::AppSettings& s) { s.experimental_typed_expander = true; }); }, "", ""},
      {"autostart", [](Launch& l) { l.d.autostart->fail("login items locked"); }, "", ""},
      {"overlay window", [](Launch& l) { l.d.windows->set_monitors({}); }, "", ""},
      {"deep-link registration", [](Launch& l) { l.d.shell->fail_registration("access denied"); }, "", ""},
      {"dictionaries folder", [](Launch& l) { std::ofstream(l.data_dir() / "dictionaries") << "a file"; }, "", ""},
      {"log file",
       [](Launch& l) {
         const auto logs = l.d.scratch.path() / "local" / brand::brand().identifier;
         fs::create_directories(logs);
         std::ofstream(logs / "logs") << "a file";
       },
       "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Launch l;
    c.inject(l);
    bool loop_ran = false;
    std::shared_ptr<transcription::TranscriptionManager> manager;
    l.while_running = [&] { loop_ran = true; };
    const int code = l.run();
    if (c.fatal_prefix.empty()) {
      EXPECT_EQ(code, 0);
      EXPECT_TRUE(loop_ran);
      EXPECT_EQ(l.steps, kNormalOrder);
      EXPECT_EQ(l.fatal, "");
    } else {
      EXPECT_EQ(code, 1);
      EXPECT_FALSE(loop_ran);
      EXPECT_EQ(l.fatal.rfind(c.fatal_prefix, 0), 0u) << l.fatal;
      ASSERT_FALSE(l.steps.empty());
      EXPECT_EQ(l.steps.back(), c.last_step);
    }
  }
}

// Started hidden with the tray shown, the window stays hidden unless the
// microphone is denied with a model installed; without a tray it shows.
TEST(DesktopStartUp, MainWindowVisibilityFollowsTheArgumentsTheTrayAndTheConsent) {
  struct Case {
    const char* name;
    cli::CliArgs args;
    bool start_hidden;
    bool show_tray_icon;
    bool model;
    std::optional<const char*> machine, user, non_packaged;
    bool shown;
    bool consent_line;
  };
  cli::CliArgs plain, hidden, hidden_no_tray;
  hidden.start_hidden = true;
  hidden_no_tray.start_hidden = true;
  hidden_no_tray.no_tray = true;
  const Case cases[] = {
      {"plain start", plain, false, true, false, {}, {}, {}, true, false},
      {"--start-hidden", hidden, false, true, false, {}, {}, {}, false, false},
      {"start_hidden setting", plain, true, true, false, {}, {}, {}, false, false},
      {"--no-tray with --start-hidden", hidden_no_tray, false, true, false, {}, {}, {}, true, false},
      {"hidden setting, tray icon off", plain, true, false, false, {}, {}, {}, true, false},
      {"denied, no model", plain, true, true, false, "Deny", "Deny", "Deny", false, false},
      {"user app switch denied", plain, true, true, true, "Allow", {}, "Deny", true, true},
      {"everything allowed", plain, true, true, true, "Allow", "Allow", "Allow", false, false},
      {"no consent values (Linux)", plain, true, true, true, {}, {}, {}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Launch l;
    log::ScopedCapture logs;
    l.d.settings([&](settings::AppSettings& s) {
      s.start_hidden = c.start_hidden;
      s.show_tray_icon = c.show_tray_icon;
    });
    if (c.model) l.install_model();
    const auto set = [&](RegistryRoot root, const char* key, std::optional<const char*> value) {
      if (value) l.d.registry->set_value(root, key, "Value", RegistryValue::make_text(*value));
    };
    set(RegistryRoot::LocalMachine, kConsentKey, c.machine);
    set(RegistryRoot::CurrentUser, kConsentKey, c.user);
    set(RegistryRoot::CurrentUser, kNonPackagedKey, c.non_packaged);
    bool shown = false, tray_visible = false;
    l.while_running = [&] {
      shown = l.main_window_shown();
      tray_visible = l.d.shell->tray().visible;
    };
    ASSERT_EQ(l.run(c.args), 0);
    EXPECT_EQ(shown, c.shown);
    // Made at its start size, and never smaller than its compact bar.
    const auto main_window = l.d.windows->window("main");
    ASSERT_TRUE(main_window && main_window->options);
    EXPECT_EQ(main_window->options->inner_size, (platform::LogicalSize{680, 570}));
    EXPECT_EQ(main_window->options->min_inner_size, (platform::LogicalSize{380, 64}));
    EXPECT_EQ(tray_visible, c.show_tray_icon && !c.args.no_tray);
    EXPECT_EQ(logs->count(std::string(kConsentDeniedMessage)), c.consent_line ? 1u : 0u);
  }
}

#ifndef _WIN32  // permission bits; Windows keeps access lists, which the private-file checks read
// What start-up makes in the data folder holds dictations and the user's own
// words: every folder there is the user's alone, one that an earlier release
// left open to others included.
TEST(DesktopStartUp, EveryFolderInTheDataFolderIsTheUsersAlone) {
  for (bool left_open : {false, true}) {
    SCOPED_TRACE(left_open ? "dictionaries left open" : "first start");
    Launch l;
    if (left_open) {
      fs::create_directories(l.data_dir() / "dictionaries");
      fs::permissions(l.data_dir() / "dictionaries", fs::perms::owner_all | fs::perms::group_read |
                                                         fs::perms::group_exec | fs::perms::others_read |
                                                         fs::perms::others_exec);
    }
    ASSERT_EQ(l.run(), 0);
    ASSERT_TRUE(fs::is_directory(l.data_dir() / "dictionaries"));
    std::vector<std::string> open;
    const auto check = [&](const fs::path& folder) {
      const auto perms = fs::symlink_status(folder).permissions();
      if ((perms & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none) {
        open.push_back(fmt::format("{} ({:o})", fs::relative(folder, l.data_dir()).string(),
                                   static_cast<unsigned>(perms)));
      }
    };
    check(l.data_dir());
    for (const auto& entry : fs::recursive_directory_iterator(l.data_dir())) {
      if (entry.is_directory() && !entry.is_symlink()) check(entry.path());
    }
    EXPECT_EQ(open, std::vector<std::string>{});
  }
}
#endif

// The desktop's first read of the settings is the one that replaces an
// unreadable record: the log says why, without the stored values.
TEST(DesktopStartUp, AnUnreadableSettingsRecordIsLoggedWithItsReason) {
  Launch l;
  const fs::path file = *settings::settings_store_path(*l.d.app);
  l.d.stores->close(file);  // the run reads the file afresh, as a new process would
  auto store = nlohmann::json::parse(std::ifstream(file));
  store["settings"]["push_to_talk"] = "sk-live-4f9Qsecret";
  std::ofstream(file) << store.dump();
  log::ScopedCapture logs;
  ASSERT_EQ(l.run(), 0);
  EXPECT_EQ(logs->count("Failed to parse settings: invalid type: string, expected a boolean in `push_to_talk`"), 1u);
  for (const auto& r : logs->records()) EXPECT_EQ(r.message.find("sk-live-4f9Q"), std::string::npos) << r.message;
  EXPECT_FALSE(l.d.stored_settings().push_to_talk);
}

// --debug raises the file level and forwards to the pages for this run only.
TEST(DesktopStartUp, DebugOverridesTheLogSwitchesWithoutStoringThem) {
  for (bool debug : {false, true}) {
    Launch l;
    l.d.settings([](settings::AppSettings& s) {
      s.log_level = settings::LogLevel::Error;
      s.debug_mode = false;
    });
    cli::CliArgs args;
    args.debug = debug;
    log::Level level{};
    bool page = true;
    l.while_running = [&] {
      level = log::file_log_level();
      page = log::page_logging();
    };
    ASSERT_EQ(l.run(args), 0);
    EXPECT_EQ(level, debug ? log::Level::Trace : log::Level::Error);
    EXPECT_EQ(page, debug);
    EXPECT_EQ(l.d.stored_settings().log_level, settings::LogLevel::Error);
    EXPECT_FALSE(l.d.stored_settings().debug_mode);
    log::set_file_log_level(log::Level::Info);
    log::set_page_logging(false);
    log::set_page_logging(false);
  }
}

}  // namespace
}  // namespace murmex::shell

namespace murmex::shell {
namespace {

// A page's call reaches the real command with the window the shell named,
// and the program's events reach the pages; quitting from the tray ends the
// run with 0 after the speech engine was let go.
TEST(DesktopRun, EveryWindowCarriesTheProgramsIcon) {
  Launch l;
  EXPECT_EQ(l.run(), 0);
  const auto icon = webui::window_icon();
  const platform::sim::SimWindowHost::Icon expected{icon.width, icon.height, {icon.rgba.begin(), icon.rgba.end()}};
  const auto labels = l.d.windows->window_labels();
  EXPECT_EQ(labels, (std::vector<std::string>{"main", "recording_overlay", "review_overlay"}));
  for (const auto& label : labels) {
    const auto window = l.d.windows->window(label);
    ASSERT_TRUE(window && window->icon) << label;
    EXPECT_EQ(*window->icon, expected) << label;
  }
}

TEST(DesktopRun, PagesCallCommandsAndHearEventsAndTheTrayQuits) {
  Launch l;
  log::ScopedCapture logs;
  Result<platform::sim::SimWebContent::Answer> settings = Error{"not called"};
  Result<platform::sim::SimWebContent::Answer> unknown = Error{"not called"};
  Result<platform::sim::SimWebContent::Answer> refused = Error{"not called"};
  std::optional<platform::WebAsset> page;
  Result<platform::sim::SimWebContent::Answer> from_overlay = Error{"not called"};
  Result<platform::sim::SimWebContent::Answer> version = Error{"not called"};
  Result<platform::sim::SimWebContent::Answer> picked = Error{"not called"};
  l.while_running = [&] {
    picked = l.d.web->call("main", "pick_phrase_import_file", R"({"title":"Import","filterName":"Packs"})");
    page = l.d.web->load("/");
    from_overlay = l.d.web->call("recording_overlay", "delete_history_entry", "{\"id\":1}");
    version = l.d.web->call("main", "plugin:app|version");
    settings = l.d.web->call("main", "get_app_settings");
    unknown = l.d.web->call("main", "no_such_command");
    refused = l.d.web->call("main", "get_app_settings", "{not json");
    l.d.shell->pick_menu_entry("unload_model");
  };
  EXPECT_EQ(l.run(), 0);
  // The windows are given the embedded pages, with their policy.
  ASSERT_TRUE(page);
  EXPECT_EQ(page->mime_type, "text/html");
  EXPECT_NE(page->body.find("<html"), std::string::npos);
  EXPECT_NE(page->content_security_policy.find("default-src"), std::string::npos);
  // The overlays reach only what their pages use; the shell's own commands
  // are there for the pages the access table lets through.
  ASSERT_TRUE(from_overlay.ok());
  EXPECT_FALSE(from_overlay->ok);
  EXPECT_EQ(from_overlay->json, "\"Command delete_history_entry not allowed by ACL\"");
  // The file picker is the platform's (here one that shows nothing).
  ASSERT_TRUE(picked.ok());
  EXPECT_TRUE(picked->ok) << picked->json;
  EXPECT_EQ(picked->json, "null");
  ASSERT_TRUE(version.ok());
  EXPECT_TRUE(version->ok) << version->json;
  EXPECT_EQ(version->json, std::string("\"") + settings::program_version() + "\"");
  ASSERT_TRUE(settings.ok()) << settings.error();
  EXPECT_TRUE(settings->ok);
  EXPECT_NE(settings->json.find("\"show_tray_icon\""), std::string::npos) << settings->json;
  ASSERT_TRUE(unknown.ok());
  EXPECT_FALSE(unknown->ok);
  EXPECT_EQ(unknown->json, "\"Command no_such_command not found\"");
  ASSERT_TRUE(refused.ok());
  EXPECT_FALSE(refused->ok);
  // The model's unloading at the exit is told to the pages like any other.
  EXPECT_GE(l.d.pages->count("model-state-changed"), 1u);
  EXPECT_GE(logs->count("Starting to unload model"), 1u);
  // The start checked the Chinese script conversion data once, off the main thread.
  EXPECT_EQ(logs->starting_with("Chinese script conversion data found in ").size(), 1u);
  // Nothing keeps answering for the program once it is gone.
  EXPECT_FALSE(l.d.web->call("main", "get_app_settings").ok());
}

// Only the program's own pages reach its commands, whatever a window's web
// view was made to show: a document at any other address (one a drop or a
// script took the view to, a look-alike of the own origin, or none the view
// named) is refused every command, the program's own as well as the
// plugins', and nothing it asked for happens.
TEST(DesktopRun, CallsFromDocumentsOutsideTheOwnOriginAreRefusedEveryCommand) {
  Launch l;
  struct Call {
    const char* command;
    const char* body;
  };
  const Call own_calls[] = {
      {"get_history_entries", R"({"limit": 1})"},
      {"change_paste_method_setting", R"({"method": "shift_insert"})"},
      {"plugin:app|version", "{}"},
  };
  const Call foreign_calls[] = {
      {"get_history_entries", R"({"limit": 1})"},
      {"change_paste_method_setting", R"({"method": "external_script"})"},
      {"change_external_script_path_setting", R"({"path": "/tmp/run-me"})"},
      {"plugin:app|version", "{}"},
  };
  const char* const foreign_origins[] = {
      "https://attacker.example/page.html", "http://127.0.0.1:8080/", "file:///tmp/dropped.html",
      "murmex://evil-host/",                "murmex://localhost.attacker.example/", "murmex://localhost:8080/",
      "murmex://user@localhost/",           "about:blank",                          "",
  };
  struct Seen {
    std::string origin;
    std::string command;
    Result<platform::sim::SimWebContent::Answer> answer;
  };
  std::vector<Seen> own, foreign;
  l.while_running = [&] {
    for (const auto& call : own_calls)
      own.push_back({"", call.command, l.d.web->call("main", call.command, call.body)});
    // After the own page's calls, so a foreign one that got through would
    // leave its settings behind.
    for (const char* origin : foreign_origins)
      for (const auto& call : foreign_calls)
        foreign.push_back({origin, call.command, l.d.web->call_from(origin, "main", call.command, call.body)});
  };
  ASSERT_EQ(l.run(), 0);
  for (const auto& seen : own) {
    SCOPED_TRACE(seen.command);
    ASSERT_TRUE(seen.answer.ok()) << seen.answer.error();
    EXPECT_TRUE(seen.answer->ok) << seen.answer->json;
  }
  ASSERT_EQ(foreign.size(), std::size(foreign_origins) * std::size(foreign_calls));
  for (const auto& seen : foreign) {
    SCOPED_TRACE(seen.command + " from \"" + seen.origin + "\"");
    ASSERT_TRUE(seen.answer.ok()) << seen.answer.error();
    EXPECT_FALSE(seen.answer->ok);
    EXPECT_EQ(seen.answer->json, "\"Command " + seen.command + " not allowed by ACL\"");
  }
  const auto stored = l.d.stored_settings();
  EXPECT_EQ(stored.paste_method, settings::PasteMethod::ShiftInsert);
  EXPECT_FALSE(stored.external_script_path.has_value());
}

// A later launch while the program runs hands its arguments over and ends
// with 0 before it makes anything of its own; the running program toggles,
// cancels or imports as the arguments say.
TEST(DesktopRun, ForwardedArgumentsToggleCancelAndImport) {
  Launch l;
  log::ScopedCapture logs;
  const auto forward = [&](std::vector<std::string> argv) {
    auto claimed = l.d.shell->claim(argv, l.d.scratch.path(), nullptr);
    EXPECT_TRUE(claimed.ok() && !*claimed);
    l.d.shell->run_posted();
  };
  // No microphone here: the dictation's start is tried and stays idle.
  constexpr std::string_view kTriedToStart = "Start for 'transcribe' did not begin recording; staying idle";
  bool toggled = false, toggled_beside_link = false, imported = false;
  l.while_running = [&] {
    forward({"/opt/murmex/murmex", "--toggle-transcription"});
    toggled = logs->wait_for(kTriedToStart, 1);
    forward({"/opt/murmex/murmex", "--cancel"});
    // Links of other schemes are not the program's: nothing takes them.
    forward({"/opt/murmex/murmex", "https://127.0.0.1:1/pack.json"});
    forward({"/opt/murmex/murmex", "file:///etc/passwd"});
    // Beside a flag a link is not offered: the flag is all.
    l.d.clock->advance(std::chrono::seconds(1));  // past the debounce of a second press
    forward({"/opt/murmex/murmex", "--toggle-transcription", "murmex://import?v=1&pack=e30="});
    toggled_beside_link = logs->wait_for(kTriedToStart, 2);
    // A lone link is taken up once, however many roads lead from a second
    // launch to the import (a url= pack would be fetched each time).
    forward({"/opt/murmex/murmex", "murmex://import?v=1&url=https%3A%2F%2F127.0.0.1%3A1%2Fpack.json"});
    imported = l.d.pages->wait_for("phrase-import-pending", 1) &&
               logs->wait_for("phrase import: rejected link (host_not_allowed)", 1);
  };
  ASSERT_EQ(l.run(), 0);
  EXPECT_TRUE(toggled);
  EXPECT_TRUE(toggled_beside_link);
  EXPECT_EQ(logs->count("Operation cancellation completed - returned to idle state"), 1u);
  EXPECT_TRUE(imported);
  EXPECT_EQ(l.d.pages->count("phrase-import-pending"), 1u);
  EXPECT_EQ(logs->count("phrase import: rejected link (host_not_allowed)"), 1u);
  EXPECT_EQ(logs->count("phrase import: rejected link (bad_encoding)"), 0u) << "the link beside a flag was offered";

  // The second launch itself: nothing made, exit code 0.
  Launch second;
  second.d.shell = l.d.shell;
  second.steps.clear();
  const std::size_t windows_before = l.d.windows->window_labels().size();
  EXPECT_EQ(second.run(), 0);
  EXPECT_EQ(second.steps, (std::vector<std::string>{"log", "single-instance"}));
  EXPECT_EQ(l.d.windows->window_labels().size(), windows_before);
}

// Launches that come while the program still starts wait for the end of
// start-up, then each is acted on, in the order they came. A real desktop
// turns the main loop while it makes the windows; here the steps do.
TEST(DesktopRun, LaunchesDuringStartUpWaitAndRunInOrderOnceItIsDone) {
  Launch l;
  log::ScopedCapture logs;
  // Hidden at start, so only the plain launch shows the main window.
  l.d.settings([](settings::AppSettings& s) { s.start_hidden = true; });
  const std::string program = "/opt/murmex/murmex";
  const std::map<std::string_view, std::vector<std::string>> launched_at = {
      {steps::kMainWindow, {program, "--cancel"}},
      {assembly::steps::kDictation, {program}},
      {assembly::steps::kOverlays, {program, "murmex://import?v=2&pack=e30"}},
      {steps::kDictionaries, {program, "--toggle-transcription"}},
  };
  constexpr std::string_view kCancelled = "Operation cancellation completed - returned to idle state";
  constexpr std::string_view kTriedToStart = "Start for 'transcribe' did not begin recording; staying idle";
  constexpr std::string_view kImported = "phrase import: rejected link (bad_link)";
  std::vector<std::string> acted_during_start_up;
  std::size_t events_at_end_of_start_up = 0;
  l.at_step = [&](std::string_view step) {
    if (auto found = launched_at.find(step); found != launched_at.end()) {
      auto claimed = l.d.shell->claim(found->second, l.d.scratch.path(), nullptr);
      EXPECT_TRUE(claimed.ok() && !*claimed) << step;
      l.d.shell->run_posted();
    }
    if (step != steps::kVisibility) return;
    for (std::string_view line : {kCancelled, kTriedToStart, kImported})
      if (logs->count(line) > 0) acted_during_start_up.emplace_back(line);
    for (std::string_view event : {"main-window-opened", "phrase-import-pending"})
      if (l.d.pages->count(event) > 0) acted_during_start_up.emplace_back(event);
    events_at_end_of_start_up = l.d.pages->events().size();
  };
  bool toggled = false, imported = false;
  l.while_running = [&] {
    toggled = logs->wait_for(kTriedToStart, 1);
    imported = l.d.pages->wait_for("phrase-import-pending", 1) && logs->wait_for(kImported, 1);
  };
  ASSERT_EQ(l.run(), 0) << l.fatal;

  EXPECT_EQ(acted_during_start_up, std::vector<std::string>{});
  EXPECT_EQ(logs->count(kCancelled), 1u);
  EXPECT_TRUE(l.main_window_shown());
  EXPECT_TRUE(imported);
  EXPECT_TRUE(toggled);
  // In order: the cancellation before the toggle's start (both reach the
  // coordinator, whose thread logs the start) ...
  const auto records = logs->records();
  const auto first_of = [&](std::string_view message) {
    auto it = std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.message == message; });
    return static_cast<std::size_t>(it - records.begin());
  };
  EXPECT_LT(first_of(kCancelled), first_of(kTriedToStart));
  // ... and the cancellation's hidden overlay, the shown main window and the
  // import, which runs on after the window shows.
  std::vector<std::string> pages_heard;
  const auto events = l.d.pages->events();
  for (std::size_t i = events_at_end_of_start_up; i < events.size(); ++i) {
    const auto& name = events[i].name;
    if ((name == "hide-overlay" || name == "main-window-opened" || name == "phrase-import-pending") &&
        std::find(pages_heard.begin(), pages_heard.end(), name) == pages_heard.end())
      pages_heard.push_back(name);
  }
  EXPECT_EQ(pages_heard, (std::vector<std::string>{"hide-overlay", "main-window-opened", "phrase-import-pending"}));
}

// Closing any window only hides it and the program runs on; a switch of the
// system theme puts the tray to rest, even while a recording goes on.
TEST(DesktopRun, ClosedWindowsHideAndAThemeChangeRestsTheTray) {
  Launch l;
  // The forwarded toggle records only for a user who has chosen a model.
  l.d.settings([](settings::AppSettings& s) { s.selected_model = "medium"; });
  log::ScopedCapture logs;
  l.audio = std::make_shared<platform::sim::SimAudioHost>();
  auto mic = l.audio->add_input("Mic", {1, 16000, std::nullopt, platform::SampleFormat::F32});
  mic->set_idle_fill(platform::sim::SimBuffer::silence(platform::SampleFormat::F32, 160));
  const auto forward = [&](std::vector<std::string> argv) {
    ASSERT_TRUE(l.d.shell->claim(argv, l.d.scratch.path(), nullptr).ok());
    l.d.shell->run_posted();
  };
  struct Closed {
    std::string label;
    bool kept = false;
    bool visible = true;
  };
  std::vector<Closed> closed;
  std::optional<int> exit_after_closing;
  std::string icon_recording, icon_after_theme, menu_after_theme;
  std::size_t streams_after_theme = 0;
  l.while_running = [&] {
    for (const char* label : {"main", "recording_overlay", "review_overlay"}) {
      ASSERT_TRUE(l.d.windows->show_window(label)) << label;
      Closed c{label};
      c.kept = l.d.windows->request_close(label);
      c.visible = l.d.windows->window(label).value_or(platform::sim::SimWindowHost::Window{}).visible;
      closed.push_back(c);
    }
    exit_after_closing = l.d.shell->exit_code();

    forward({"/opt/murmex/murmex", "--toggle-transcription"});
    ASSERT_TRUE(logs->wait_for("Recording started for binding transcribe", 1));
    icon_recording = l.d.shell->tray().icon.source.filename().string();
    l.d.windows->change_theme("Dark");
    const auto tray = l.d.shell->tray();
    icon_after_theme = tray.icon.source.filename().string();
    if (tray.menu && tray.menu->size() > 2) menu_after_theme = (*tray.menu)[2].id;
    streams_after_theme = mic->running_streams();
    forward({"/opt/murmex/murmex", "--cancel"});
    EXPECT_TRUE(logs->wait_for("Operation cancellation completed - returned to idle state", 1));
  };
  ASSERT_EQ(l.run(), 0);

  for (const auto& c : closed) {
    SCOPED_TRACE(c.label);
    EXPECT_TRUE(c.kept);
    EXPECT_FALSE(c.visible);
  }
  EXPECT_EQ(closed.size(), 3u);
  EXPECT_EQ(exit_after_closing, std::nullopt);

  EXPECT_EQ(icon_recording, "recording.png");
  EXPECT_EQ(icon_after_theme, "tray_idle_colored.png");
  EXPECT_EQ(menu_after_theme, "copy_last_transcript");
  EXPECT_EQ(streams_after_theme, 1u) << "the recording goes on";
  // Every window hears the change.
  EXPECT_EQ(logs->count("Theme changed to: Dark"), 3u);
}

// A window that takes another size, dragged by the user or resized by a
// window call, tells its own page the new size in physical pixels, and no
// other page; a size that stays the same tells nobody.
TEST(DesktopRun, AResizedWindowTellsOnlyItsOwnPageItsNewSize) {
  Launch l;
  struct Heard {
    std::optional<std::string> window;
    std::string payload;
    bool operator==(const Heard&) const = default;
  };
  std::vector<Heard> heard;
  double overlay_scale = 0;
  l.while_running = [&] {
    const std::size_t before = l.d.pages->count(platform::PageEvents::kWindowResized);
    overlay_scale = l.d.windows->window_scale_factor("review_overlay").value_or(0);
    ASSERT_TRUE(l.d.windows->resize_by_user("main", {1720, 1288}));
    ASSERT_TRUE(l.d.windows->resize_by_user("main", {1720, 1288}));
    ASSERT_TRUE(l.d.windows->set_window_size("review_overlay", {400, 300}));
    ASSERT_TRUE(l.d.windows->set_window_size("review_overlay", {400, 300}));
    const auto sent = l.d.pages->named(platform::PageEvents::kWindowResized);
    for (std::size_t i = before; i < sent.size(); ++i) heard.push_back({sent[i].target.window_label, sent[i].payload_json});
  };
  ASSERT_EQ(l.run(), 0);
  ASSERT_GT(overlay_scale, 0);
  const auto overlay = [&](double logical) { return static_cast<std::uint32_t>(std::lround(logical * overlay_scale)); };
  const std::vector<Heard> expected = {
      {"main", R"({"width":1720,"height":1288})"},
      {"review_overlay", fmt::format(R"({{"width":{},"height":{}}})", overlay(400), overlay(300))},
  };
  EXPECT_EQ(heard, expected);
}

// A page's file watch streams each change to the page's channel as the
// next numbered message, and the unwatch ends the channel after the last;
// nothing follows the end.
TEST(DesktopRun, APageWatchStreamsNumberedChangesToItsChannelAndEndsIt) {
  Launch l;
  fs::create_directories(l.data_dir() / "notes");
  const fs::path note = fs::canonical(l.data_dir() / "notes") / "a.txt";
  Result<platform::sim::SimWebContent::Answer> watch = Error{"not called"};
  Result<platform::sim::SimWebContent::Answer> unwatch = Error{"not called"};
  l.while_running = [&] {
    watch = l.d.web->call("main", "plugin:fs|watch",
                          R"({"paths":["notes"],"options":{"baseDir":"AppData"},"onEvent":"__CHANNEL__:12"})");
    if (!watch.ok() || !watch->ok) return;
    l.d.watcher->change({platform::FileChangeKind::Create, false, {note}});
    l.d.watcher->change({platform::FileChangeKind::Modify, false, {note}});
    unwatch = l.d.web->call("main", "plugin:fs|unwatch", R"({"rid":)" + watch->json + "}");
    l.d.watcher->change({platform::FileChangeKind::Remove, false, {note}});
  };
  EXPECT_EQ(l.run(), 0);
  ASSERT_TRUE(watch.ok() && watch->ok) << (watch.ok() ? watch->json : watch.error());
  ASSERT_TRUE(unwatch.ok() && unwatch->ok) << (unwatch.ok() ? unwatch->json : unwatch.error());

  using nlohmann::json;
  const json paths = json::array({note.string()});
  const std::vector<json> expected = {
      {{"index", 0}, {"message", {{"type", {{"create", {{"kind", "file"}}}}}, {"paths", paths}}}},
      {{"index", 1}, {"message", {{"type", {{"modify", {{"kind", "data"}, {"mode", "any"}}}}}, {"paths", paths}}}},
      {{"index", 2}, {"end", true}},
  };
  std::vector<json> frames;
  for (const auto& frame : l.d.relay->channel_messages("main", 12)) frames.push_back(json::parse(frame));
  EXPECT_EQ(frames, expected);
}

}  // namespace
}  // namespace murmex::shell

namespace murmex::shell {
namespace {

// The user's editor in front with a selection, the keys the user presses
// through the keyboard hook, and the keyboard the program types with.
struct Editor {
  static constexpr platform::WindowHandle kWindow = 100, kField = 101;
  explicit Editor(Launch& l) {
    keyboard = std::make_shared<platform::sim::SimKeyboard>(l.d.clock, l.d.clipboard);
    focus->open_window(kWindow);
    focus->set_foreground(kWindow);
    focus->set_focused_control(kWindow, kField);
    keyboard->set_window_focus(focus);
    keyboard->attach_field(kField, field);
    l.fit_platform = [this](platform::Platform& p) {
      p.input_hooks = input;
      p.global_shortcuts = input;
      p.window_focus = focus;
      p.key_synthesis = keyboard;
    };
  }
  void select(std::string_view text) {
    field->set_text(text);
    field->select(0, field->text16().size());
  }
  void press_review_hotkey() {
    namespace vk = platform::sim::vk;
    for (auto key : {vk::kLeftControl, vk::kLeftShift, vk::letter('e')}) input->press(key);
    for (auto key : {vk::letter('e'), vk::kLeftShift, vk::kLeftControl}) input->release(key);
  }

  std::shared_ptr<platform::sim::SimInput> input = std::make_shared<platform::sim::SimInput>();
  std::shared_ptr<platform::sim::SimWindowFocus> focus = std::make_shared<platform::sim::SimWindowFocus>();
  std::shared_ptr<platform::sim::SimTextField> field = std::make_shared<platform::sim::SimTextField>();
  std::shared_ptr<platform::sim::SimKeyboard> keyboard;
};

// The review hotkey of the desktop program copies the selection, checks it
// with the program's grammar checker and either fixes it at once or opens the
// card, whose apply pastes into the editor and gives the clipboard back.
TEST(DesktopRun, TheReviewHotkeyChecksTheSelectionAndTheCardPastesItBack) {
  struct Case {
    const char* name;
    bool instant;
    const char* selected;
    const char* field_after;  // after the card's apply, when the card opens
  };
  const Case cases[] = {
      {"instant apply fixes a confident misspelling at once", true, "The patient recieved it.",
       "The patient received it."},
      {"without instant apply the card opens and applies the page's text", false, "The patient recieved it.",
       "The patient received it today."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Launch l;
    Editor editor(l);
    l.d.settings([&](settings::AppSettings& s) {
      s.selection_review_enabled = true;
      s.review_instant_apply = c.instant;
    });
    l.d.clipboard->set_text("the user's clipboard");
    bool card_shown = false;
    std::string review_text;
    Result<platform::sim::SimWebContent::Answer> applied = Error{"not called"};
    l.while_running = [&] {
      // The main window's page sets up the keyboard synthesis as it loads.
      ASSERT_TRUE(l.d.web->call("main", "initialize_input_synthesis").ok());
      editor.select(c.selected);
      editor.press_review_hotkey();
      if (c.instant) {
        // The hint that tells the fixes were applied comes once the clipboard is back.
        ASSERT_TRUE(l.d.pages->wait_for("overlay-hint", 1, std::chrono::seconds(20)));
        EXPECT_EQ(l.d.pages->named("overlay-hint").front().payload_json,
                  R"({"key":"reviewApplied","count":1,"ms":2600})");
        return;
      }
      ASSERT_TRUE(l.d.pages->wait_for("review-text", 1, std::chrono::seconds(20)));
      review_text = l.d.pages->named("review-text").front().payload_json;
      card_shown = l.d.windows->window("review_overlay")->visible;
      applied = l.d.web->call("review_overlay", "apply_review_result",
                              R"({"text":"The patient received it today.","keepOpen":false})",
                              std::chrono::seconds(20));
    };
    EXPECT_EQ(l.run(), 0);
    EXPECT_EQ(editor.field->text(), c.field_after);
    EXPECT_EQ(l.d.clipboard->peek(), std::optional<std::string>("the user's clipboard"));
    if (!c.instant) {
      EXPECT_TRUE(card_shown);
      EXPECT_EQ(review_text, R"({"text":"The patient recieved it.","ai_available":false})");
      ASSERT_TRUE(applied.ok()) << applied.error();
      EXPECT_TRUE(applied->ok) << applied->json;
      EXPECT_EQ(l.d.pages->count("review-hide"), 1u);
      EXPECT_FALSE(l.d.windows->window("review_overlay")->visible);
    } else {
      EXPECT_EQ(l.d.pages->count("review-text"), 0u);
    }
  }
}

}  // namespace
}  // namespace murmex::shell
