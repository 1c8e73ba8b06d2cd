// The platform services on Linux: XDG folders, /proc/self/exe, the process
// environment, locale variables, and secrets sealed with a per-user key file.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/local_time.h"
#include "platform/platform.h"
#include "platform/resources.h"

namespace murmex::platform::linux_desktop {

// $HOME when it holds an absolute path.
Result<std::filesystem::path> home_dir(const Environment& env);
// An XDG base folder: the variable when it holds an absolute path (the rules
// say relative values are to be ignored), else `fallback` under the home folder.
Result<std::filesystem::path> xdg_base(const Environment& env, std::string_view variable, std::string_view fallback);
// The application identifier as one folder or file name; anything that could
// climb out of the folder it is placed in is refused.
Result<std::filesystem::path> identifier_folder(std::string_view identifier);

// The real process environment (getenv).
class ProcessEnvironment : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) const override;
};

// Per-user folders after the XDG base-directory rules, read from `env`:
// data in $XDG_DATA_HOME (else ~/.local/share)/{identifier}; logs in
// $XDG_STATE_HOME (else ~/.local/state)/{identifier}/logs.
class XdgPaths : public PathService {
 public:
  explicit XdgPaths(std::shared_ptr<const Environment> env) : env_(std::move(env)) {}
  Result<std::filesystem::path> app_data_dir(std::string_view identifier) const override;
  Result<std::filesystem::path> app_log_dir(std::string_view identifier) const override;
  // $HOME when it holds an absolute path.
  Result<std::filesystem::path> home_dir() const override;

 private:
  std::shared_ptr<const Environment> env_;
};

// The running executable, through /proc/self/exe.
class ProcSelfExe : public ProcessInfo {
 public:
  Result<std::filesystem::path> executable_path() const override;
};

// Shared with the other systems (resources.h).
using platform::InstalledResources;

// Preferred languages from LANGUAGE (a colon list), then the effective
// messages locale (the first set of LC_ALL, LC_MESSAGES, LANG), each without
// its ".codeset" and "@modifier"; "C", "POSIX" and empty entries are skipped.
class LocaleVariables : public LocaleService {
 public:
  explicit LocaleVariables(std::shared_ptr<const Environment> env) : env_(std::move(env)) {}
  Result<std::vector<std::string>> preferred_ui_languages() const override;

 private:
  std::shared_ptr<const Environment> env_;
};

// The system's time zone through the C library (localtime_r).
class SystemLocalTime : public LocalTime {
 public:
  std::int32_t utc_offset_at(std::int64_t unix_seconds) const override;
};

// Secrets sealed with libsodium's secretbox under a random 32-byte key kept in
// $XDG_CONFIG_HOME (else ~/.config)/{identifier}/secret.key, readable by the
// user only. The key lives in the user's profile, never beside a portable
// copy, so copying a portable folder does not carry the key with the secrets.
// The key file is created on the first `protect`; a key file of the wrong size,
// not owned by the user or open to group or others is refused, not replaced.
// Protected form: 24-byte nonce followed by the ciphertext (with its 16-byte tag).
class SodiumSecrets : public SecretProtection {
 public:
  SodiumSecrets(std::shared_ptr<const Environment> env, std::string identifier);
  ~SodiumSecrets() override;
  SodiumSecrets(const SodiumSecrets&) = delete;
  SodiumSecrets& operator=(const SodiumSecrets&) = delete;

  Result<std::string> protect(std::string_view plain) const override;
  Result<std::string> unprotect(std::string_view protected_bytes) const override;

  // Where the key file is, or why it cannot be placed.
  Result<std::filesystem::path> key_path() const;

 private:
  // The key, loaded (or, when `create`, created) on first use and kept.
  Result<const unsigned char*> key(bool create) const;

  std::shared_ptr<const Environment> env_;
  std::string identifier_;
  mutable std::mutex mutex_;
  mutable unsigned char key_[32] = {};
  mutable bool have_key_ = false;
};

// The services above over `env`; secrets are keyed per application `identifier`.
Platform make_linux_platform(std::shared_ptr<Environment> env, std::string_view identifier);
// The same over the real process environment.
Platform make_linux_platform(std::string_view identifier);

}  // namespace murmex::platform::linux_desktop
