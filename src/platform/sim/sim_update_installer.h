// An update installer for tests: keeps every package it is handed (and can
// be told to fail), so a test sees exactly what would have been installed.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/update_installer.h"

namespace murmex::platform::sim {

class SimUpdateInstaller final : public UpdateInstaller {
 public:
  // Hears each package as it is installed (the page host prints a line).
  using Observer = std::function<void(const UpdatePackage&)>;
  explicit SimUpdateInstaller(std::string target = "windows-x86_64", Observer observer = {});

  std::string target() const override;
  Status install(const UpdatePackage& package) override;

  // The next installs fail with this text; none: they succeed again.
  void fail_with(std::optional<std::string> error);
  std::vector<UpdatePackage> installed() const;

 private:
  const std::string target_;
  const Observer observer_;
  mutable std::mutex mutex_;
  std::optional<std::string> failure_;
  std::vector<UpdatePackage> installed_;
};

}  // namespace murmex::platform::sim
