// The update server's manifest as the updater reads it (which package, if
// any, it offers this build), and the rule that ties a downloaded package to
// that offer through the trusted comment its signature vouches for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace murmex::plugins {

// A package the manifest offers for this build, newer than the running version.
struct UpdateOffer {
  std::string version;    // as the manifest writes it, less one leading "v"
  std::string url;        // where the package is downloaded from
  std::string file_name;  // the last segment of the address's path, percent-decoded
  std::string signature;  // Base64 of the minisign signature file
  std::optional<std::string> date;
  std::optional<std::string> notes;
};

struct UpdateManifest {
  nlohmann::json raw;                // the manifest as received
  std::optional<UpdateOffer> offer;  // none when its version is not newer than the running one
};

// Reads the manifest's text: `target` is this build's key in "platforms"
// ("windows-x86_64"), `running_version` the program's own version. Text that is
// not JSON, nested too deep, or lacks what a newer version needs is an error
// naming the manifest.
Result<UpdateManifest> read_update_manifest(std::string_view text, std::string_view target,
                                            std::string_view running_version);

// Whether a package whose signature held was signed as the offered file and
// version: `trusted_comment` is the comment the signature vouches for.
Status check_signed_for(std::string_view trusted_comment, std::string_view file_name, std::string_view version);

}  // namespace murmex::plugins
