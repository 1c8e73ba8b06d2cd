#include "plugins/access_table.h"

#include <array>
#include <string>
#include <vector>

namespace murmex::plugins {
namespace {

using bridge::AccessEntry;
using bridge::CommandAccessTable;
using bridge::ScopeRecord;

// One permission granted to a group of windows: every command it allows gets
// one entry for those windows. A command granted twice keeps both entries;
// they change nothing in the outcome of a call.
struct Grant {
  bool main_only = false;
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

std::vector<Grant> grants() {
  return {
      // The shell's own default set.
      {false, "path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {false, "event", {"emit", "emit_to", "listen", "unlisten"}},
      {false, "window", kWindowDefault},
      {false, "webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {false, "app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version", "version"}},
      {false, "image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {false, "resources", {"close"}},
      {false, "menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                       "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                       "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                       "set_text", "text"}},
      {false, "tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                       "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      // What the pages do to their own windows.
      {false, "window", {"hide", "maximize", "minimize", "set_always_on_top", "set_focus", "set_min_size", "set_resizable",
                         "set_size", "start_dragging", "toggle_maximize", "unmaximize", "is_maximized"}},
      {false, "dialog", {"ask", "confirm", "message", "open", "save"}},
      {false, "macos-permissions",
       {"check_accessibility_permission", "check_camera_permission", "check_full_disk_access_permission",
        "check_input_monitoring_permission", "check_microphone_permission", "check_screen_recording_permission",
        "request_accessibility_permission", "request_camera_permission", "request_full_disk_access_permission",
        "request_input_monitoring_permission", "request_microphone_permission", "request_screen_recording_permission"}},
      {false, "opener", {"open_url", "reveal_item_in_dir"}},
      {false, "process", {"exit", "restart"}},
      {false, "store", {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload", "reset",
                        "save", "set", "values"}},
      {false, "updater", kUpdater},
      {false, "fs", kFsReadAll},
      {false, "fs", kFsReadFiles},
      {false, "global-shortcut", {"is_registered", "register", "unregister", "unregister_all"}},
      // Start at login is a setting of the main window alone.
      {true, "autostart", kAutostart},
      {true, "autostart", kAutostart},
      {true, "autostart", kAutostart},
      {true, "updater", kUpdater},
  };
}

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
  const std::vector<std::string> all_windows = {std::string(kMainWindow), std::string(kRecordingOverlay),
                                                std::string(kReviewOverlay)};
  const std::vector<std::string> main_only = {std::string(kMainWindow)};
  CommandAccessTable table;
  for (const auto& grant : grants()) {
    for (auto command : grant.commands) {
      auto key = std::string(bridge::kPluginPrefix) + std::string(grant.plugin) + "|" + std::string(command);
      table.allowed[key].push_back(AccessEntry{true, {}, grant.main_only ? main_only : all_windows, {}, std::nullopt});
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

std::span<const std::string_view> recording_overlay_commands() { return kRecordingOverlayCommands; }
std::span<const std::string_view> review_overlay_commands() { return kReviewOverlayCommands; }
std::span<const PermissionManifest> permission_manifests() { return kManifests; }

}  // namespace murmex::plugins
