// Files shipped beside the program ("resources/models/...", "resources/expand.wav"),
// found through the folder the installation keeps them in.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace murmex::platform {

class ResourceLocator {
 public:
  virtual ~ResourceLocator() = default;
  // `relative` inside the program's resource directory. Whether the file
  // exists is not checked. Refuses absolute paths and ".." components.
  virtual Result<std::filesystem::path> resolve_resource(std::string_view relative) const = 0;
};

// `relative` joined to `root` under the rules above; shared by the implementations.
Result<std::filesystem::path> join_resource_path(const std::filesystem::path& root, std::string_view relative);

}  // namespace murmex::platform
