#include "platform/windows/windows_update_installer.h"

#include <utility>

#include "common/log.h"
#include "common/utf8_path.h"
#include "platform/windows/wide.h"
#include "platform/windows/win_io.h"

namespace murmex::platform::windows {
namespace {

namespace fs = std::filesystem;

bool is_plain_setup_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\\:*?\"<>|\0", 10)) != std::string_view::npos)
    return false;
  const std::wstring wide = to_wide(name);
  constexpr std::wstring_view kExe = L".exe";
  return wide.size() > kExe.size() &&
         ::CompareStringOrdinal(wide.data() + wide.size() - kExe.size(), static_cast<int>(kExe.size()), kExe.data(),
                                static_cast<int>(kExe.size()), TRUE) == CSTR_EQUAL;
}

// The whole file behind `file`, from its start.
Result<std::string> read_back(HANDLE file, std::size_t expected) {
  std::string bytes(expected + 1, '\0');
  std::size_t have = 0;
  while (have < bytes.size()) {
    DWORD got = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - have, 1u << 30));
    if (!::ReadFile(file, bytes.data() + have, chunk, &got, nullptr)) return last_error("cannot read the update back");
    if (got == 0) break;
    have += got;
  }
  bytes.resize(have);
  return bytes;
}

}  // namespace

std::optional<std::vector<std::string>> setup_arguments(std::string_view install_mode) {
  if (install_mode == "passive") return std::vector<std::string>{"/P"};
  if (install_mode == "basicUi") return std::vector<std::string>{};
  if (install_mode == "quiet") return std::vector<std::string>{"/S"};
  return std::nullopt;
}

WindowsUpdateInstaller::WindowsUpdateInstaller(std::shared_ptr<ProcessLauncher> launcher, fs::path folder,
                                               std::function<void()> exit_program)
    : launcher_(std::move(launcher)), folder_(std::move(folder)), exit_program_(std::move(exit_program)) {}

std::string WindowsUpdateInstaller::target() const { return update_target(); }

Status WindowsUpdateInstaller::install(const UpdatePackage& package) {
  auto arguments = setup_arguments(package.install_mode);
  if (!arguments) return make_error("unknown install mode `{}`", package.install_mode);
  if (!is_plain_setup_name(package.file_name))
    return make_error("the update package `{}` is not a setup program (a plain name ending in .exe)",
                      package.file_name);
  if (!package.bytes.starts_with("MZ"))
    return make_error("the update package {} is not a Windows program", package.file_name);

  if (!folder_.is_absolute()) return Error{"there is no temporary folder to put the update in"};
  if (auto made = create_missing_folders(folder_); !made) return made;
  const fs::path setup = folder_ / path_from_utf8(package.file_name);
  // Left by an earlier attempt that did not get to run it.
  if (!::DeleteFileW(setup.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND)
    return path_error("cannot replace the earlier download", setup);
  {
    Handle written = create_new(setup);
    if (!written) return path_error("cannot write the update to", setup);
    if (!write_all(written.get(), package.bytes.data(), package.bytes.size()))
      return path_error("cannot write the update to", setup);
  }
  // Read only, shared for reading only: from here until the setup program
  // has started, nobody can write it, replace it or delete it.
  Handle held(::CreateFileW(setup.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr));
  if (!held) return path_error("cannot open the update", setup);
  auto on_disk = read_back(held.get(), package.bytes.size());
  if (!on_disk) return std::move(on_disk).take_error();
  if (*on_disk != package.bytes)
    return make_error("the update {} changed on disk before it could run; it was not run", utf8_path(setup));
  if (auto started = launcher_->start_program(setup, *arguments); !started)
    return make_error("cannot start the setup program: {}", started.error());
  LOG_INFO("murmex_app_lib::platform", "the setup program of {} runs; the program ends for it", package.version);
  if (exit_program_) exit_program_();
  return {};
}

}  // namespace murmex::platform::windows
