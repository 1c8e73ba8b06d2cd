#include "platform/sim/sim_dynamic_library.h"

namespace murmex::platform::sim {
namespace {

class SimLibrary final : public DynamicLibrary {
 public:
  SimLibrary(std::filesystem::path path, std::map<std::string, void*> symbols)
      : path_(std::move(path)), symbols_(std::move(symbols)) {}
  void* find_symbol(const std::string& name) const override {
    auto it = symbols_.find(name);
    return it == symbols_.end() ? nullptr : it->second;
  }
  const std::filesystem::path& path() const override { return path_; }

 private:
  std::filesystem::path path_;
  std::map<std::string, void*> symbols_;
};

}  // namespace

void SimDynamicLibraryLoader::add_library(std::filesystem::path path, std::map<std::string, void*> symbols) {
  std::lock_guard lock(mutex_);
  libraries_[std::move(path)] = std::move(symbols);
}

Result<std::shared_ptr<DynamicLibrary>> SimDynamicLibraryLoader::open(const std::filesystem::path& path) {
  if (!path.is_absolute()) return make_error("cannot load library {}: not an absolute path", path.string());
  std::lock_guard lock(mutex_);
  auto it = libraries_.find(path);
  if (it == libraries_.end()) return make_error("cannot load library {}: no such file", path.string());
  return std::shared_ptr<DynamicLibrary>(std::make_shared<SimLibrary>(path, it->second));
}

}  // namespace murmex::platform::sim
