// Everything about the program that is fixed when it is built and that the
// desktop shell needs before any window exists, built once at start-up.
#pragma once

#include "webui/app_config.h"
#include "webui/asset_store.h"

namespace murmex::webui {

struct ShellContent {
  AppConfig config;
  AssetStore assets;  // the embedded pages and their content-security hashes
};

// The store over the table the build embedded.
AssetStore embedded_asset_store();

// Builds the record from the program's constants and the store handed in;
// reads no file, setting or environment variable. Start-up runs it once on a
// thread of its own and hands the result to the shell.
ShellContent build_shell_content(AssetStore assets);

}  // namespace murmex::webui
