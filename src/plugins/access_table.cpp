#include "plugins/access_table.h"

#include <array>
#include <string>
#include <vector>

namespace murmex::plugins {
namespace {

using bridge::AccessEntry;
using bridge::CommandAccessTable;
using bridge::ScopeRecord;

// One permission granted to one window: every command it allows gets one
// entry for that window. A command granted twice keeps both entries; they
// change nothing in the outcome of a call.
struct Grant {
  std::string_view window;
  std::string_view plugin;
  std::vector<std::string_view> commands;
};

// The window plugin's query commands (its default set); the commands that
// change a window are granted one by one below.
const std::vector<std::string_view> kWindowDefault = {
    "available_monitors", "current_monitor", "cursor_position", "get_all_windows",  "inner_position",
    "inner_size",         "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
    "is_enabled",         "is_focused",      "is_fullscreen",   "is_maximizable",   "is_maximized",
    "is_minimizable",     "is_minimized",    "is_resizable",    "is_visible",       "monitor_from_point",
    "outer_position",     "outer_size",      "primary_monitor", "scale_factor",     "theme",
    "title"};

const std::vector<std::string_view> kFsReadFiles = {
    "exists", "fstat", "lstat", "open", "read", "read_file", "read_text_file", "read_text_file_lines",
    "read_text_file_lines_next", "seek", "stat"};
const std::vector<std::string_view> kFsReadAll = {
    "exists", "fstat", "lstat", "open", "read", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
    "read_text_file_lines_next", "seek", "stat", "unwatch", "watch"};
const std::vector<std::string_view> kUpdater = {"check", "download", "download_and_install", "install"};
const std::vector<std::string_view> kAutostart = {"enable", "disable", "is_enabled"};

// The main window's page may call every command of the program (delete the
// history, change every setting, run downloads), so it keeps the shell's
// grants whole: they are what every plugin command the program serves is
// there for. The overlays' pages hold exactly the commands they call and
// nothing else: they show text from outside (transcripts, phrase notices, the
// selection under review), and a page made to misbehave there must not read
// the data folder, write stores, open addresses, quit or update the program,
// or take system-wide hotkeys.
std::vector<Grant> grants() {
  return {
      // The shell's own default set.
      {kMainWindow, "path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {kMainWindow, "event", {"emit", "emit_to", "listen", "unlisten"}},
      {kMainWindow, "window", kWindowDefault},
      {kMainWindow, "webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {kMainWindow, "app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version", "version"}},
      {kMainWindow, "image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {kMainWindow, "resources", {"close"}},
      {kMainWindow, "menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                             "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                             "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                             "set_text", "text"}},
      {kMainWindow, "tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                             "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      // What the page does to its own window.
      {kMainWindow, "window", {"hide", "maximize", "minimize", "set_always_on_top", "set_focus", "set_min_size", "set_resizable",
                               "set_size", "start_dragging", "toggle_maximize", "unmaximize", "is_maximized"}},
      {kMainWindow, "dialog", {"ask", "confirm", "message", "open", "save"}},
      {kMainWindow, "macos-permissions",
       {"check_accessibility_permission", "check_camera_permission", "check_full_disk_access_permission",
        "check_input_monitoring_permission", "check_microphone_permission", "check_screen_recording_permission",
        "request_accessibility_permission", "request_camera_permission", "request_full_disk_access_permission",
        "request_input_monitoring_permission", "request_microphone_permission", "request_screen_recording_permission"}},
      {kMainWindow, "opener", {"open_url", "reveal_item_in_dir"}},
      {kMainWindow, "process", {"exit", "restart"}},
      {kMainWindow, "store", {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload",
                              "reset", "save", "set", "values"}},
      {kMainWindow, "updater", kUpdater},
      {kMainWindow, "fs", kFsReadAll},
      {kMainWindow, "fs", kFsReadFiles},
      {kMainWindow, "global-shortcut", {"is_registered", "register", "unregister", "unregister_all"}},
      // Start at login is the main window's alone (granted three times over).
      {kMainWindow, "autostart", kAutostart},
      {kMainWindow, "autostart", kAutostart},
      {kMainWindow, "autostart", kAutostart},
      {kMainWindow, "updater", kUpdater},

      // The recording overlay: it hears the program's events, asks the main
      // window to open a section ("open-section"), and hides its own window.
      {kRecordingOverlay, "event", {"emit", "listen", "unlisten"}},
      {kRecordingOverlay, "window", {"hide"}},
      // The review overlay: it hears the program's events, fits its window to
      // the card, and moves it by the card's header.
      {kReviewOverlay, "event", {"listen", "unlisten"}},
      {kReviewOverlay, "window", {"set_size", "start_dragging"}},
  };
}

// The program's own commands the overlay pages call; the main window may call
// every command. A name here that the command table lacks fails a test, so a
// renamed command cannot silently lock an overlay out.
constexpr std::array kRecordingOverlayCommands = {
    std::string_view{"get_app_settings"},  // the card's preferences and the interface language
    std::string_view{"cancel_operation"},
    std::string_view{"show_main_window_command"},
};

constexpr std::array kReviewOverlayCommands = {
    std::string_view{"get_app_settings"},  // the interface language
    std::string_view{"get_pending_review"},
    std::string_view{"apply_review_result"},
    std::string_view{"cancel_review"},
    std::string_view{"ai_transform"},
    std::string_view{"ai_transform_custom"},
    std::string_view{"get_transform_reasoning"},
    std::string_view{"set_transform_reasoning"},
    std::string_view{"ai_chat_supported"},
    std::string_view{"cloud_post_process_supported"},
    std::string_view{"chat_dictate_start"},
    std::string_view{"chat_dictate_stop"},
    // The proofreading panel.
    std::string_view{"analyze_text"},
    std::string_view{"get_cleanup_prefs"},
    std::string_view{"set_cleanup_writing_mode"},
    std::string_view{"mute_cleanup_rule"},
    std::string_view{"unmute_cleanup_rule"},
    std::string_view{"add_custom_dictionary_word"},
    std::string_view{"remove_custom_dictionary_word"},
};

constexpr std::array kManifests = {
    PermissionManifest{"autostart", 6},       PermissionManifest{"clipboard-manager", 12},
    PermissionManifest{"core", 0},            PermissionManifest{"core:app", 28},
    PermissionManifest{"core:event", 8},      PermissionManifest{"core:image", 10},
    PermissionManifest{"core:menu", 44},      PermissionManifest{"core:path", 16},
    PermissionManifest{"core:resources", 2},  PermissionManifest{"core:tray", 22},
    PermissionManifest{"core:webview", 36},   PermissionManifest{"core:window", 152},
    PermissionManifest{"deep-link", 8},       PermissionManifest{"dialog", 10},
    PermissionManifest{"fs", 136},            PermissionManifest{"global-shortcut", 10},
    PermissionManifest{"log", 2},             PermissionManifest{"macos-permissions", 24},
    PermissionManifest{"opener", 7},          PermissionManifest{"os", 16},
    PermissionManifest{"process", 4},         PermissionManifest{"store", 28},
    PermissionManifest{"updater", 8},
};

std::vector<std::string> labels(std::span<const std::string_view> names) {
  return {names.begin(), names.end()};
}

CommandAccessTable build_table() {
  const std::vector<std::string> main_only = {std::string(kMainWindow)};
  CommandAccessTable table;
  for (const auto& grant : grants()) {
    for (auto command : grant.commands) {
      auto key = std::string(bridge::kPluginPrefix) + std::string(grant.plugin) + "|" + std::string(command);
      table.allowed[key].push_back(AccessEntry{true, {}, {std::string(grant.window)}, {}, std::nullopt});
    }
  }
  table.global_scopes["fs"] = ScopeRecord{
      {{"path", "$RESOURCE"}, {"path", "$RESOURCE/**"}, {"path", "$APPDATA"}, {"path", "$APPDATA/**/*"}}, {}};
  table.global_scopes["opener"] =
      ScopeRecord{{{"url", "mailto:*"}, {"url", "tel:*"}, {"url", "http://*"}, {"url", "https://*"}}, {}};
  table.check_own_commands = false;
  table.own_commands = bridge::OwnCommandGate{
      main_only,
      {{std::string(kRecordingOverlay), labels(kRecordingOverlayCommands)},
       {std::string(kReviewOverlay), labels(kReviewOverlayCommands)}}};
  return table;
}

}  // namespace

const CommandAccessTable& command_access_table() {
  static const CommandAccessTable table = build_table();
  return table;
}

std::span<const PermissionManifest> permission_manifests() { return kManifests; }

}  // namespace murmex::plugins
