// The simulated desktop: one object behind the platform interfaces, set up by
// tests (and the headless mode) instead of asking the operating system.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/local_time.h"
#include "platform/platform.h"

namespace murmex::platform::sim {

class SimDesktop : public PathService,
                   public ProcessInfo,
                   public Environment,
                   public LocaleService,
                   public SecretProtection,
                   public LocalTime {
 public:
  SimDesktop() = default;

  // PathService: the data folder is {data root}/{identifier}; the log folder is
  // {log root}/{identifier}/logs, as the shell lays them out on Windows. A root
  // that was never set is an error, like a profile the system cannot find.
  Result<std::filesystem::path> app_data_dir(std::string_view identifier) const override;
  Result<std::filesystem::path> app_log_dir(std::string_view identifier) const override;
  // The profile folder: an error until set.
  Result<std::filesystem::path> home_dir() const override;
  void set_data_root(std::filesystem::path root);
  void set_home_dir(std::filesystem::path home);
  void set_log_root(std::filesystem::path root);

  // ProcessInfo: an error until a path is set.
  Result<std::filesystem::path> executable_path() const override;
  void set_executable_path(std::filesystem::path path);
  void fail_executable_path(std::string message);

  // Environment: starts empty.
  std::optional<std::string> get(std::string_view name) const override;
  void set_env(std::map<std::string, std::string, std::less<>> variables);
  void set_env_var(std::string name, std::string value);
  void unset_env_var(std::string_view name);

  // LocaleService: {"en-US"} until set.
  Result<std::vector<std::string>> preferred_ui_languages() const override;
  void set_preferred_languages(std::vector<std::string> languages);
  void fail_preferred_languages(std::string message);

  // SecretProtection: an opaque, reversible form that never shows the plain
  // text. Bytes not made by `protect` (or altered) are refused. While failing,
  // both directions return `message`.
  Result<std::string> protect(std::string_view plain) const override;
  Result<std::string> unprotect(std::string_view protected_bytes) const override;
  void fail_secret_protection(std::string message);
  void restore_secret_protection();
  // How often `unprotect` was asked, failures included.
  std::size_t unprotect_calls() const;

  // LocalTime: UTC until set; a new offset applies to every instant from then
  // on, as when the user moves the machine to another zone.
  std::int32_t utc_offset_at(std::int64_t unix_seconds) const override;
  void set_utc_offset(std::int32_t seconds);

 private:
  mutable std::mutex mutex_;
  mutable std::size_t unprotect_calls_ = 0;
  std::optional<std::filesystem::path> data_root_;
  std::optional<std::filesystem::path> log_root_;
  std::optional<std::filesystem::path> home_;
  Result<std::filesystem::path> executable_ = Error{"executable path not set"};
  std::map<std::string, std::string, std::less<>> env_;
  Result<std::vector<std::string>> languages_ = std::vector<std::string>{"en-US"};
  std::optional<std::string> secret_failure_;
  std::int32_t utc_offset_ = 0;
};

// A platform bundle whose every service is `desktop`.
Platform make_platform(std::shared_ptr<SimDesktop> desktop);

}  // namespace murmex::platform::sim
