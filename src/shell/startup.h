// The desktop program from its parsed command line to its exit: portable
// mode, the log outputs, the shell's facilities in their order, one running
// instance per user (a later launch hands its arguments over and ends with
// 0; the running one acts on them once its set-up is done), the pages' calls, the setup of the windowed program (main window, log
// switches, the one assembly of the program with the tray and the overlays,
// links, dictionaries, warm-ups, whether the main window shows), the main
// thread's event loop, and an orderly shut-down once the loop ends.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_context/kv_store.h"
#include "assembly/assembly.h"
#include "bridge/access.h"
#include "bridge/bridge.h"
#include "bridge/command_table.h"
#include "cli/cli_args.h"
#include "common/clock.h"
#include "common/http_client.h"
#include "platform/platform.h"
#include "platform/web_content.h"

namespace murmex::shell {

// What the desktop program runs on and with.
struct DesktopEnvironment {
  platform::Platform platform;
  platform::WebAssetSource assets;
  platform::WebFileResolver files;
  // What the pages may call: the program's access table and plugin commands
  // unless a test gives its own.
  std::optional<bridge::CommandAccessTable> access;
  std::shared_ptr<const bridge::PluginCommandTable> plugin_commands;
  // Handed to the running instance by a later launch: the whole command line
  // (program path first) and where it was started.
  std::vector<std::string> argv;
  std::filesystem::path working_dir;
  // The speech library and the catalog's sources.
  assembly::SpeechParts speech;
  // Opens the speech library once this launch is the running instance: a
  // launch that hands its command line over never needs it. None: the
  // library in `speech`, if any.
  std::function<std::shared_ptr<const engines::native::TranscribeLibrary>()> open_speech_library;
  // Where console log lines and fatal messages go; none: standard output and standard error.
  std::function<void(std::string_view)> console;
  std::function<void(std::string_view)> fatal;
  // Tests: their own clock and settings stores, and a seed for an empty phrase library.
  std::shared_ptr<Clock> clock;
  std::shared_ptr<StoreRegistry> stores;
  phrases::StarterPackSource starter_pack;
  // Tests: where the program's network clients reach their loopback servers (none: the real addresses).
  http::NetworkOverrides network;
  // Hears each start-up step by name as it begins, in order.
  std::function<void(std::string_view)> on_step;
};

// Setup steps besides the program's own (assembly::steps).
namespace steps {
inline constexpr std::string_view kLog = "log";
inline constexpr std::string_view kSingleInstance = "single-instance";
inline constexpr std::string_view kMainWindow = "main window";
inline constexpr std::string_view kLogSwitches = "log switches";
inline constexpr std::string_view kDeepLinks = "deep links";
inline constexpr std::string_view kDictionaries = "dictionaries";
inline constexpr std::string_view kGrammarWarmUp = "grammar warm-up";
inline constexpr std::string_view kOverlaySwitch = "overlay switch";
inline constexpr std::string_view kAcceleratorWarmUp = "accelerator warm-up";
inline constexpr std::string_view kNoTray = "no tray";
inline constexpr std::string_view kVisibility = "main window visibility";
}  // namespace steps

inline constexpr std::string_view kConsentDeniedMessage =
    "Windows microphone permissions are denied; forcing main window visible for onboarding";

// Whether the main window shows at the end of start-up, before the
// microphone consent is looked at (a denial with a model installed shows it too).
bool shows_main_window(const cli::CliArgs& args, bool start_hidden_setting, bool show_tray_icon);

// The windowed program; returns the exit code. A launch while another
// instance runs returns 0 once it has handed its arguments over.
int run_desktop(const cli::CliArgs& args, DesktopEnvironment env);

}  // namespace murmex::shell
