// The program's resource directory for tests: a folder the test chooses (the
// source tree's, to reach the shipped files), or a failure on demand.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "platform/resources.h"

namespace murmex::platform::sim {

class SimResources final : public ResourceLocator {
 public:
  SimResources() = default;
  explicit SimResources(std::filesystem::path root) : root_(std::move(root)) {}

  // An error until a root is set.
  Result<std::filesystem::path> resolve_resource(std::string_view relative) const override;
  void set_root(std::filesystem::path root);
  void fail_with(std::string message);

 private:
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> root_;
  std::optional<std::string> failure_;
};

}  // namespace murmex::platform::sim
