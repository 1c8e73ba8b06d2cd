// Installing an update on Windows: the package, whose signature the updater
// has checked, is the program's setup program. It is written to a folder of
// the user's own, opened again so that nobody can change it until it has
// started, read back and compared with the bytes that were checked, started
// through the process launcher in the configured mode, and the program ends
// so that the setup program can replace it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_launcher.h"
#include "platform/update_installer.h"

namespace murmex::platform::windows {

// The setup program's arguments for an install mode: "passive" (progress
// shown, no questions), "basicUi" (its own pages), "quiet" (nothing shown);
// none for any other mode.
std::optional<std::vector<std::string>> setup_arguments(std::string_view install_mode);

class WindowsUpdateInstaller final : public UpdateInstaller {
 public:
  // Packages go to `folder` (made private to the user when missing);
  // `exit_program` ends the program once the setup program runs.
  WindowsUpdateInstaller(std::shared_ptr<ProcessLauncher> launcher, std::filesystem::path folder,
                         std::function<void()> exit_program);

  std::string target() const override;
  // Refuses, before anything is written or run, a mode it does not know, a
  // file name that is not a plain "*.exe" name, and bytes that are no
  // Windows program.
  Status install(const UpdatePackage& package) override;

 private:
  std::shared_ptr<ProcessLauncher> launcher_;
  std::filesystem::path folder_;
  std::function<void()> exit_program_;
};

}  // namespace murmex::platform::windows
