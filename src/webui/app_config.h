// The desktop shell's configuration of the program, fixed when the program is
// built: names, where the pages come from, the security the pages run under,
// packaging values and the configuration of the updater and link handler.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "common/url.h"
#include "webui/csp.h"

namespace murmex::webui {

// The file protocol through which pages load files from disk: the recordings
// that the history page plays. Only files directly inside one folder of the
// application data directory are served (recordings_file_resolver).
struct AssetProtocolConfig {
  std::string scheme;         // "asset": addresses "asset://localhost/<file>"
  std::string scope_folder;   // "recordings", below the application data directory
};

// How pages reach native code: directly, with no isolating frame between them.
enum class PagePattern { Direct };

struct SecurityConfig {
  // The policy of every embedded HTML page; the hashes of the pages' scripts
  // and inline code are added when a page is served (csp_header).
  CspPolicy csp;
  std::optional<CspPolicy> dev_csp;  // none: development builds use `csp`
  AssetProtocolConfig asset_protocol;
  PagePattern pattern = PagePattern::Direct;
};

struct AppSection {
  // Labels of windows the shell opens by itself: none, the start-up creates all three.
  std::vector<std::string> windows;
  SecurityConfig security;
  bool tray_icon = false;  // the tray icon is made at start-up from its own images
};

struct BuildSection {
  url::Url dev_url;           // the development server that development builds load pages from
  std::string frontend_dist;  // the built pages that are embedded, relative to the configuration
};

struct Point {
  int x = 0;
  int y = 0;
};

struct BundleSection {
  std::vector<std::string> icons;
  std::string license;
  std::string windows_webview_install;  // how the installer brings the web view runtime
  std::string linux_rpm_release;
  std::string macos_minimum_system_version;
  Point macos_dmg_window_size;
  Point macos_dmg_app_position;
  Point macos_dmg_applications_link_position;
  std::string ios_minimum_system_version;
  int android_min_sdk_version = 0;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;  // names the per-user data and log directories
  std::optional<std::string> main_executable_name;
  AppSection app;
  BuildSection build;
  BundleSection bundle;
  // Plugin name -> its configuration as JSON text, in insertion order.
  std::vector<std::pair<std::string, std::string>> plugins;
};

// The record of this build. Stops the process through fatal() when a fixed
// value does not parse (the development address): a defect of the build.
AppConfig app_config();

// The configuration of plugin `name`, or none.
const std::string* plugin_config(const AppConfig& config, std::string_view name);

}  // namespace murmex::webui
