// Installing an update of the program: the package has been downloaded and
// its signature checked against the program's key before it gets here. On
// Windows the setup program runs in the configured mode; other systems have
// no installer of their own for the program.
#pragma once

#include <string>

#include "common/result.h"

namespace murmex::platform {

struct UpdatePackage {
  std::string version;
  // The last segment of the address it came from, percent-decoded, which its
  // signature names too ("Murmex-0.9.4-setup.exe").
  std::string file_name;
  std::string bytes;
  std::string install_mode;  // how the setup program runs: "passive", "basicUi" or "quiet"
};

class UpdateInstaller {
 public:
  virtual ~UpdateInstaller() = default;
  // The key of this build's package in an update manifest's "platforms":
  // system and processor, "windows-x86_64".
  virtual std::string target() const = 0;
  // Hands the package to the system's installer. Success means the installer
  // has taken over; the program restarts afterwards.
  virtual Status install(const UpdatePackage& package) = 0;
};

// The target of the system and processor this program was built for.
std::string update_target();

}  // namespace murmex::platform
