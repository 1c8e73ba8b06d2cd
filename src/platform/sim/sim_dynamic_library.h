// Libraries for tests that exist only in this process: a table of named
// symbols served under a path, so code that loads a library by path can be
// given functions of the test's own.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/dynamic_library.h"

namespace murmex::platform::sim {

class SimDynamicLibraryLoader final : public DynamicLibraryLoader {
 public:
  // Serves `symbols` (name to address) when `path` is opened.
  void add_library(std::filesystem::path path, std::map<std::string, void*> symbols);
  // Relative paths are refused as the system loader refuses them; an unknown
  // path fails like a missing file.
  Result<std::shared_ptr<DynamicLibrary>> open(const std::filesystem::path& path) override;

 private:
  std::mutex mutex_;
  std::map<std::filesystem::path, std::map<std::string, void*>> libraries_;
};

}  // namespace murmex::platform::sim
