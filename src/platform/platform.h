// The operating-system services the program relies on, behind small
// interfaces. Each has a simulated implementation (sim/) used by tests and a
// Linux one (linux/). Nothing here may rule out a Windows implementation.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace murmex::platform {

// Declared in their own headers (audio.h, events.h, registry.h,
// process_launcher.h, resources.h).
class AudioHost;
class EventSink;
class Registry;
class ProcessLauncher;
class ResourceLocator;

// Per-user folders for an application identifier ("com.murmex.app").
class PathService {
 public:
  virtual ~PathService() = default;
  virtual Result<std::filesystem::path> app_data_dir(std::string_view identifier) const = 0;
  virtual Result<std::filesystem::path> app_log_dir(std::string_view identifier) const = 0;
};

// The running program itself.
class ProcessInfo {
 public:
  virtual ~ProcessInfo() = default;
  virtual Result<std::filesystem::path> executable_path() const = 0;
};

class Environment {
 public:
  virtual ~Environment() = default;
  virtual std::optional<std::string> get(std::string_view name) const = 0;
};

// The user's preferred user-interface languages, most preferred first, as the
// system names them ("en-US", "zh_TW"). An entry that is not valid text is left out.
class LocaleService {
 public:
  virtual ~LocaleService() = default;
  virtual Result<std::vector<std::string>> preferred_ui_languages() const = 0;
};

// Protection of secrets at rest for the current user (the counterpart of the
// Windows per-user data protection). `protect` returns opaque bytes.
class SecretProtection {
 public:
  virtual ~SecretProtection() = default;
  virtual Result<std::string> protect(std::string_view plain) const = 0;
  virtual Result<std::string> unprotect(std::string_view protected_bytes) const = 0;
};

// Everything a subsystem may ask of the platform, in one bundle.
struct Platform {
  std::shared_ptr<PathService> paths;
  std::shared_ptr<ProcessInfo> process;
  std::shared_ptr<Environment> environment;
  std::shared_ptr<LocaleService> locale;
  std::shared_ptr<SecretProtection> secrets;
  std::shared_ptr<AudioHost> audio;
  std::shared_ptr<EventSink> events;
  std::shared_ptr<Registry> registry;
  std::shared_ptr<ProcessLauncher> launcher;
  std::shared_ptr<ResourceLocator> resources;
};

}  // namespace murmex::platform
