// "plugin:updater|...": finding a newer version in the update manifest,
// downloading its package with progress on the page's channel, checking the
// package's minisign signature against the configured public key and that it
// was signed as the offered file and version, and handing only a package that
// passed to the system's installer.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "bridge/bridge.h"
#include "common/result.h"

namespace murmex::plugins {

struct ResourceTable;

struct UpdaterConfig {
  std::string endpoint;  // the manifest's address
  std::string pubkey;    // Base64 of the minisign public-key file
  std::string install_mode = "passive";
};

// The updater's entry of the application configuration:
// {"endpoints": [address], "pubkey": text, "windows": {"installMode": text}}.
Result<UpdaterConfig> read_updater_config(std::string_view json_text);

// The name under which a test's network overrides replace the manifest's address.
inline constexpr std::string_view kUpdaterAddressName = "updater";

// `config_json`: the updater's entry; one that does not read makes every
// updater command answer why.
void add_updater_commands(bridge::PluginCommandTable& table, std::shared_ptr<ResourceTable> resources,
                          std::string_view config_json);

}  // namespace murmex::plugins
