// The platform services on Windows: the known folders (the roaming and local
// application data, the profile), the running module's path, the process
// environment in UTF-16, and the system's time zone.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/local_time.h"
#include "platform/platform.h"

namespace murmex::platform::windows {

// The process environment (GetEnvironmentVariableW), in UTF-8.
class ProcessEnvironment : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) const override;
};

// Data in %APPDATA%\{identifier} (the roaming profile: settings and history
// follow the user to another machine of the domain), logs in
// %LOCALAPPDATA%\{identifier}\logs (they stay on the machine). Each variable
// is read from `env` when it holds an absolute path, else the known folder is
// asked, so a test (or a portable start) can place them elsewhere.
class KnownFolders : public PathService {
 public:
  explicit KnownFolders(std::shared_ptr<const Environment> env) : env_(std::move(env)) {}
  Result<std::filesystem::path> app_data_dir(std::string_view identifier) const override;
  Result<std::filesystem::path> app_log_dir(std::string_view identifier) const override;
  // %USERPROFILE%, else the profile known folder.
  Result<std::filesystem::path> home_dir() const override;

 private:
  std::shared_ptr<const Environment> env_;
};

// The application identifier as one folder name; anything that could climb
// out of the folder it is placed in, or that Windows does not allow in a
// name, is refused.
Result<std::filesystem::path> identifier_folder(std::string_view identifier);

// The running executable, through GetModuleFileNameW.
class ModulePath : public ProcessInfo {
 public:
  Result<std::filesystem::path> executable_path() const override;
};

// The system's time zone (SystemTimeToTzSpecificLocalTime), daylight-saving
// rules of the year in question included.
class SystemLocalTime : public LocalTime {
 public:
  std::int32_t utc_offset_at(std::int64_t unix_seconds) const override;
};

// The services above over `env`. Secrets and the user's languages are the
// desktop back end's (DPAPI, the preferred UI languages).
Platform make_windows_platform(std::shared_ptr<Environment> env, std::string_view identifier);

}  // namespace murmex::platform::windows
