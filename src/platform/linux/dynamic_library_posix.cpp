// Run-time loading of shared libraries through dlopen.
#include <dlfcn.h>

#include <mutex>
#include <string>

#include "platform/dynamic_library.h"
#include "platform/linux/linux_platform.h"

namespace murmex::platform {
namespace {

namespace fs = std::filesystem;

// dlerror() keeps one message per thread, but only as long as no other dl call
// runs on it; it is read at once after the failing call.
std::string last_dl_error() {
  const char* text = ::dlerror();
  return text != nullptr ? std::string(text) : std::string("unknown error");
}

class PosixLibrary final : public DynamicLibrary {
 public:
  PosixLibrary(void* handle, fs::path path) : handle_(handle), path_(std::move(path)) {}
  ~PosixLibrary() override { ::dlclose(handle_); }
  PosixLibrary(const PosixLibrary&) = delete;
  PosixLibrary& operator=(const PosixLibrary&) = delete;

  void* find_symbol(const std::string& name) const override { return ::dlsym(handle_, name.c_str()); }
  const fs::path& path() const override { return path_; }

 private:
  void* handle_;
  fs::path path_;
};

class PosixLoader final : public DynamicLibraryLoader {
 public:
  Result<std::shared_ptr<DynamicLibrary>> open(const fs::path& path) override {
    if (!path.is_absolute()) return make_error("cannot load library {}: not an absolute path", path.string());
    // RTLD_NOW: a library with unresolved imports fails here, not at its first call.
    // RTLD_LOCAL: its symbols never stand in for anyone else's.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return make_error("cannot load library {}: {}", path.string(), last_dl_error());
    return std::shared_ptr<DynamicLibrary>(std::make_shared<PosixLibrary>(handle, path));
  }
};

}  // namespace

std::string shared_library_file_name(std::string_view base) { return "lib" + std::string(base) + ".so"; }

std::string system_library_file_name(std::string_view base, std::string_view version) {
  return shared_library_file_name(base) + "." + std::string(version);
}

std::shared_ptr<DynamicLibraryLoader> system_library_loader() {
  static const auto loader = std::make_shared<PosixLoader>();
  return loader;
}

Result<std::shared_ptr<DynamicLibrary>> open_system_library(const std::string& file_name) {
  // A bare name: the dynamic linker's own search (its cache and default
  // folders), as for the libraries named in the executable.
  if (file_name.empty() || file_name.find('/') != std::string::npos) {
    return make_error("cannot load library {}: not a bare file name", file_name);
  }
  void* handle = ::dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return make_error("cannot load library {}: {}", file_name, last_dl_error());
  return std::shared_ptr<DynamicLibrary>(std::make_shared<PosixLibrary>(handle, fs::path(file_name)));
}

}  // namespace murmex::platform
