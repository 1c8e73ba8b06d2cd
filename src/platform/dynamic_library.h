// Shared libraries loaded at run time by path (dlopen here, LoadLibrary on
// Windows), for the imported libraries the program calls but never links.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"

namespace murmex::platform {

// A loaded library; it stays loaded while this object lives.
class DynamicLibrary {
 public:
  virtual ~DynamicLibrary() = default;
  // The address of the exported function or variable `name`, or nullptr when
  // the library does not export it.
  virtual void* find_symbol(const std::string& name) const = 0;
  virtual const std::filesystem::path& path() const = 0;
};

class DynamicLibraryLoader {
 public:
  virtual ~DynamicLibraryLoader() = default;
  // Loads exactly the file at `path`. A relative path is refused: a bare name
  // would be looked up along the system's search path, where another library of
  // that name could stand in for ours.
  virtual Result<std::shared_ptr<DynamicLibrary>> open(const std::filesystem::path& path) = 0;
};

// The file name of the library called `base` on this system: "libtranscribe.so"
// here, "transcribe.dll" on Windows.
std::string shared_library_file_name(std::string_view base);

// The loader of the operating system the program is built for.
std::shared_ptr<DynamicLibraryLoader> system_library_loader();

}  // namespace murmex::platform
