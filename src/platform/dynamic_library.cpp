#include "platform/dynamic_library.h"

#include <mutex>
#include <utility>
#include <vector>

namespace murmex::platform {

void keep_loaded(std::shared_ptr<DynamicLibrary> library) {
  // Never destroyed: static destructors at exit run while other threads may
  // still be inside these libraries.
  static auto* const mutex = new std::mutex;
  static auto* const kept = new std::vector<std::shared_ptr<DynamicLibrary>>;
  std::lock_guard lock(*mutex);
  kept->push_back(std::move(library));
}

}  // namespace murmex::platform
