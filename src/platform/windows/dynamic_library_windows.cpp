// Run-time loading of DLLs through LoadLibraryExW.
#include <windows.h>

#include <string>

#include "common/utf8_path.h"
#include "platform/dynamic_library.h"
#include "platform/windows/wide.h"

namespace murmex::platform {
namespace {

namespace fs = std::filesystem;

class WindowsLibrary final : public DynamicLibrary {
 public:
  WindowsLibrary(HMODULE module, fs::path path) : module_(module), path_(std::move(path)) {}
  ~WindowsLibrary() override { ::FreeLibrary(module_); }
  WindowsLibrary(const WindowsLibrary&) = delete;
  WindowsLibrary& operator=(const WindowsLibrary&) = delete;

  void* find_symbol(const std::string& name) const override {
    return reinterpret_cast<void*>(::GetProcAddress(module_, name.c_str()));
  }
  const fs::path& path() const override { return path_; }

 private:
  HMODULE module_;
  fs::path path_;
};

Result<std::shared_ptr<DynamicLibrary>> load(const fs::path& path, DWORD flags, const std::string& shown) {
  // No "cannot find the DLL" box in front of the user: the error is ours to report.
  const UINT previous = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, flags);
  const DWORD code = ::GetLastError();
  ::SetErrorMode(previous);
  if (module == nullptr) {
    return make_error("cannot load library {}: {}", shown, windows::system_error_text(code));
  }
  return std::shared_ptr<DynamicLibrary>(std::make_shared<WindowsLibrary>(module, path));
}

class WindowsLoader final : public DynamicLibraryLoader {
 public:
  Result<std::shared_ptr<DynamicLibrary>> open(const fs::path& path) override {
    if (!path.is_absolute()) return make_error("cannot load library {}: not an absolute path", utf8_path(path));
    // The DLLs it imports (onnxruntime.dll's providers, the C runtime) are
    // looked for in its own folder first, then in the system's; never in the
    // current folder.
    return load(path.lexically_normal(), LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS,
                utf8_path(path));
  }
};

}  // namespace

std::string shared_library_file_name(std::string_view base) { return std::string(base) + ".dll"; }

// Windows keeps no version in a DLL's file name.
std::string system_library_file_name(std::string_view base, std::string_view /*version*/) {
  return shared_library_file_name(base);
}

std::shared_ptr<DynamicLibraryLoader> system_library_loader() {
  static const auto loader = std::make_shared<WindowsLoader>();
  return loader;
}

Result<std::shared_ptr<DynamicLibrary>> open_system_library(const std::string& file_name) {
  if (file_name.empty() || file_name.find_first_of("/\\:") != std::string::npos) {
    return make_error("cannot load library {}: not a bare file name", file_name);
  }
  // The system folder only: a DLL of that name in the current or the
  // program's folder never stands in for the system's.
  return load(path_from_utf8(file_name), LOAD_LIBRARY_SEARCH_SYSTEM32, file_name);
}

}  // namespace murmex::platform
