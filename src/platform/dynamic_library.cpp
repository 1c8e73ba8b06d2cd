#include "platform/dynamic_library.h"

#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/utf8_path.h"

namespace murmex::platform {

Result<std::filesystem::path> find_program_library(std::string_view file_name,
                                                   const std::vector<std::filesystem::path>& folders,
                                                   const std::filesystem::path& development_path) {
  std::vector<std::string> looked_in;
  const auto exists = [](const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
  };
  for (const auto& folder : folders) {
    const std::filesystem::path candidate = folder / path_from_utf8(file_name);
    if (exists(candidate)) return candidate;
    looked_in.push_back(utf8_path(folder));
  }
  if (!development_path.empty()) {
    if (exists(development_path)) return development_path;
    looked_in.push_back(utf8_path(development_path));
  }
  return make_error("{} was not found (looked in {})", file_name, fmt::join(looked_in, ", "));
}

void keep_loaded(std::shared_ptr<DynamicLibrary> library) {
  // Never destroyed: static destructors at exit run while other threads may
  // still be inside these libraries.
  static auto* const mutex = new std::mutex;
  static auto* const kept = new std::vector<std::shared_ptr<DynamicLibrary>>;
  std::lock_guard lock(*mutex);
  kept->push_back(std::move(library));
}

}  // namespace murmex::platform
