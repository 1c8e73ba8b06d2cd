// The program's decision on what its pages may call: the plugin commands each
// window may use (with the file and address scopes that confine them), the
// program's own commands each overlay may use, and the shell plugins'
// permission manifests as sizes. Built once at start-up and handed to the
// bridge; it never changes while the program runs.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "bridge/access.h"

namespace murmex::plugins {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kRecordingOverlay = "recording_overlay";
inline constexpr std::string_view kReviewOverlay = "review_overlay";

// The table the bridge gates every page call with.
const bridge::CommandAccessTable& command_access_table();

// The permission manifests of the shell plugins: how many permissions each
// plugin declares. The access decision does not use them.
struct PermissionManifest {
  std::string_view plugin;
  std::size_t permissions = 0;
};
std::span<const PermissionManifest> permission_manifests();

}  // namespace murmex::plugins
