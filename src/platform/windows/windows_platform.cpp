#include "platform/windows/windows_platform.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <vector>

#include "common/utf8_path.h"
#include "platform/dynamic_library.h"
#include "platform/resources.h"
#include "platform/script_conversion_data.h"
#include "platform/spell_dictionary_files.h"
#include "platform/system_platform.h"
#include "platform/thread_naming.h"
#include "platform/windows/process_launcher_windows.h"
#include "platform/windows/wide.h"
#include "platform/windows/windows_file_watcher.h"
#include "platform/windows/windows_services.h"

namespace murmex::platform::windows {
namespace {

namespace fs = std::filesystem;

Result<fs::path> known_folder(const KNOWNFOLDERID& id, std::string_view what) {
  wchar_t* text = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &text);
  if (FAILED(result) || text == nullptr) {
    if (text) ::CoTaskMemFree(text);
    return make_error("cannot find the {} folder: {}", what, system_error_text(static_cast<unsigned long>(result)));
  }
  fs::path path(text);
  ::CoTaskMemFree(text);
  return path;
}

// The variable when it holds an absolute path, else the known folder.
Result<fs::path> base_folder(const Environment& env, std::string_view variable, const KNOWNFOLDERID& id,
                             std::string_view what) {
  if (auto value = env.get(variable); value && !value->empty()) {
    fs::path path = path_from_utf8(*value);
    if (path.is_absolute()) return path;
  }
  return known_folder(id, what);
}

}  // namespace

std::optional<std::string> ProcessEnvironment::get(std::string_view name) const {
  const std::wstring wide_name = to_wide(name);
  std::wstring value(256, L'\0');
  while (true) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      return from_wide(value);
    }
    value.resize(length);
  }
}

Result<fs::path> identifier_folder(std::string_view identifier) {
  if (identifier.empty() || identifier == "." || identifier == ".." ||
      identifier.find_first_of(std::string_view("/\\:*?\"<>|\0", 10)) != std::string_view::npos) {
    return make_error("invalid application identifier `{}`", identifier);
  }
  return path_from_utf8(identifier);
}

Result<fs::path> KnownFolders::app_data_dir(std::string_view identifier) const {
  auto folder = identifier_folder(identifier);
  if (!folder) return folder;
  auto base = base_folder(*env_, "APPDATA", FOLDERID_RoamingAppData, "application data");
  if (!base) return base;
  return *base / *folder;
}

Result<fs::path> KnownFolders::app_log_dir(std::string_view identifier) const {
  auto folder = identifier_folder(identifier);
  if (!folder) return folder;
  auto base = base_folder(*env_, "LOCALAPPDATA", FOLDERID_LocalAppData, "local application data");
  if (!base) return base;
  return *base / *folder / "logs";
}

Result<fs::path> KnownFolders::home_dir() const {
  return base_folder(*env_, "USERPROFILE", FOLDERID_Profile, "profile");
}

Result<fs::path> ModulePath::executable_path() const {
  // Long paths (beyond MAX_PATH) need a larger buffer: grown until it fits.
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return last_error("cannot find the running executable");
    if (length < buffer.size()) {
      buffer.resize(length);
      return fs::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::int32_t SystemLocalTime::utc_offset_at(std::int64_t unix_seconds) const {
  // FILETIME counts 100 ns from 1601-01-01.
  constexpr std::int64_t kEpochDifference = 11644473600LL;
  ULARGE_INTEGER ticks{};
  ticks.QuadPart = static_cast<ULONGLONG>((unix_seconds + kEpochDifference) * 10000000LL);
  FILETIME utc_file{ticks.LowPart, ticks.HighPart};
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  if (!::FileTimeToSystemTime(&utc_file, &utc)) return 0;
  // The zone is read on every call, so a change while the program runs
  // applies to the next record.
  if (!::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return 0;
  FILETIME local_file{};
  if (!::SystemTimeToFileTime(&local, &local_file)) return 0;
  ULARGE_INTEGER local_ticks{};
  local_ticks.LowPart = local_file.dwLowDateTime;
  local_ticks.HighPart = local_file.dwHighDateTime;
  return static_cast<std::int32_t>(
      (static_cast<std::int64_t>(local_ticks.QuadPart) - static_cast<std::int64_t>(ticks.QuadPart)) / 10000000LL);
}

Platform make_windows_platform(std::shared_ptr<Environment> env, std::string_view identifier) {
  Platform platform;
  add_session_services(platform, identifier);
  platform.paths = std::make_shared<KnownFolders>(env);
  auto process = std::make_shared<ModulePath>();
  platform.process = process;
  platform.resources = std::make_shared<InstalledResources>(env, process);
  platform.launcher = std::make_shared<WindowsProcessLauncher>();
  platform.local_time = std::make_shared<SystemLocalTime>();
  platform.file_watcher = std::make_shared<WindowsFileWatcher>();
  install_thread_naming();
  platform.environment = std::move(env);
  return platform;
}

}  // namespace murmex::platform::windows

namespace murmex::platform {

std::vector<std::filesystem::path> program_library_folders() {
  using namespace windows;
  auto process = std::make_shared<ModulePath>();
  std::vector<std::filesystem::path> folders;
  if (auto exe = process->executable_path()) folders.push_back(exe->parent_path());
  const InstalledResources resources(std::make_shared<ProcessEnvironment>(), process);
  if (auto folder = resources.resolve_resource("resources")) folders.push_back(*folder);
  return folders;
}

SpellDictionaryFiles english_dictionary_files() {
  const InstalledResources resources(std::make_shared<windows::ProcessEnvironment>(),
                                     std::make_shared<windows::ModulePath>());
  auto affix = resources.resolve_resource("resources/hunspell/en_US.aff");
  auto words = resources.resolve_resource("resources/hunspell/en_US.dic");
  if (!affix || !words) return {};
  return {*affix, *words};
}

std::filesystem::path script_conversion_data_folder() {
  const InstalledResources resources(std::make_shared<windows::ProcessEnvironment>(),
                                     std::make_shared<windows::ModulePath>());
  auto folder = resources.resolve_resource("resources/opencc");
  return folder ? *folder : std::filesystem::path();
}

Platform make_system_platform(std::string_view identifier) {
  return windows::make_windows_platform(std::make_shared<windows::ProcessEnvironment>(), identifier);
}

}  // namespace murmex::platform
