#include "webui/app_config.h"

#include <fmt/core.h>

#include <algorithm>

#include "brand/brand.h"
#include "common/build_info.h"
#include "common/fatal.h"
#include "common/json_write.h"
#include "history/history_store.h"

// The minisign public key that update packages are verified against: a
// deployment value given when the release is configured (MURMEX_UPDATER_PUBKEY).
// Without it the updater has no key and verifies, so installs, nothing.
#ifndef MURMEX_UPDATER_PUBKEY
#define MURMEX_UPDATER_PUBKEY ""
#endif

namespace murmex::webui {
namespace {

constexpr std::string_view kDevUrl = "http://localhost:1420/";
constexpr std::string_view kAssetScheme = "asset";

// Pages load their scripts, styles and fonts from the program's own origin
// only; their inline code runs only by hash; recordings are read through the
// file protocol and played from the page's own copy of them (a blob), as a
// media element cannot stream a custom scheme in every web engine; nothing
// may frame, embed or redirect them.
CspPolicy page_policy() {
  const std::string self = "'self'";
  return {
      {"default-src", {self}},
      {"script-src", {self}},
      {"style-src", {self}},
      {"img-src", {self, "data:"}},
      {"font-src", {self}},
      {"media-src", {self, std::string(kAssetScheme) + ":", "blob:"}},
      {"connect-src", {self, std::string(kAssetScheme) + ":"}},
      {"object-src", {"'none'"}},
      {"base-uri", {"'none'"}},
      {"form-action", {"'none'"}},
      {"frame-ancestors", {"'none'"}},
  };
}

std::string updater_config() {
  std::string out;
  json::TextSink sink(out);
  sink.begin_object();
  sink.key("endpoints");
  sink.begin_array();
  sink.string(brand::brand().urls.updater_manifest);
  sink.end_array();
  sink.key("pubkey");
  sink.string(MURMEX_UPDATER_PUBKEY);
  sink.key("windows");
  sink.begin_object();
  sink.key("installMode");
  sink.string("passive");
  sink.end_object();
  sink.end_object();
  return out;
}

std::string deep_link_config() {
  std::string out;
  json::TextSink sink(out);
  sink.begin_object();
  sink.key("desktop");
  sink.begin_object();
  sink.key("schemes");
  sink.begin_array();
  sink.string(brand::brand().deep_link_scheme);
  sink.end_array();
  sink.end_object();
  sink.end_object();
  return out;
}

}  // namespace

AppConfig app_config() {
  const brand::Brand& brand = brand::brand();
  AppConfig config;
  config.product_name = brand.name;
  config.version = std::string(build_info::version());
  config.identifier = brand.identifier;

  config.app.security.csp = page_policy();
  config.app.security.asset_protocol = {std::string(kAssetScheme), history::kRecordingsDirName};

  auto dev_url = url::parse(kDevUrl);
  if (!dev_url) fatal(fmt::format("invalid development address {}: {}", kDevUrl, dev_url.error()));
  config.build.dev_url = std::move(*dev_url);
  config.build.frontend_dist = "../dist";

  BundleSection& bundle = config.bundle;
  bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
  bundle.license = "LicenseRef-Proprietary";
  bundle.windows_webview_install = "downloadBootstrapper (silent)";
  bundle.linux_rpm_release = "1";
  bundle.macos_minimum_system_version = "10.13";
  bundle.macos_dmg_window_size = {660, 400};
  bundle.macos_dmg_app_position = {180, 170};
  bundle.macos_dmg_applications_link_position = {480, 170};
  bundle.ios_minimum_system_version = "14.0";
  bundle.android_min_sdk_version = 24;

  config.plugins.emplace_back("updater", updater_config());
  config.plugins.emplace_back("deep-link", deep_link_config());
  return config;
}

const std::string* plugin_config(const AppConfig& config, std::string_view name) {
  auto it = std::find_if(config.plugins.begin(), config.plugins.end(), [&](const auto& p) { return p.first == name; });
  return it == config.plugins.end() ? nullptr : &it->second;
}

}  // namespace murmex::webui
