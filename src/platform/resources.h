// Files shipped beside the program ("resources/models/...", "resources/expand.wav"),
// found through the folder the installation keeps them in.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "common/result.h"
#include "platform/platform.h"

namespace murmex::platform {

class ResourceLocator {
 public:
  virtual ~ResourceLocator() = default;
  // `relative` inside the program's resource directory. Whether the file
  // exists is not checked. Refuses absolute paths and ".." components.
  virtual Result<std::filesystem::path> resolve_resource(std::string_view relative) const = 0;
};

// The folder that holds the program's "resources" folder (resource paths
// start with "resources/"): the one MURMEX_RESOURCE_DIR names (absolute), else
// the executable's own folder, else "../share/murmex" from it (an installed
// tree), whichever has a "resources" folder first.
class InstalledResources : public ResourceLocator {
 public:
  InstalledResources(std::shared_ptr<const Environment> env, std::shared_ptr<const ProcessInfo> process)
      : env_(std::move(env)), process_(std::move(process)) {}
  Result<std::filesystem::path> resolve_resource(std::string_view relative) const override;

 private:
  Result<std::filesystem::path> root() const;
  std::shared_ptr<const Environment> env_;
  std::shared_ptr<const ProcessInfo> process_;
};

// `relative` joined to `root` under the rules above; shared by the implementations.
Result<std::filesystem::path> join_resource_path(const std::filesystem::path& root, std::string_view relative);

}  // namespace murmex::platform
