#include "platform/resources.h"

#include "common/utf8_path.h"

namespace murmex::platform {
namespace fs = std::filesystem;

Result<fs::path> InstalledResources::root() const {
  if (auto named = env_->get("MURMEX_RESOURCE_DIR"); named && !named->empty()) {
    fs::path dir = path_from_utf8(*named);
    if (!dir.is_absolute()) return make_error("MURMEX_RESOURCE_DIR is not an absolute path: {}", *named);
    return dir;
  }
  auto exe = process_->executable_path();
  if (!exe) return std::move(exe).take_error();
  const fs::path beside = exe->parent_path();
  for (const fs::path& candidate : {beside, beside.parent_path() / "share" / "murmex"}) {
    std::error_code ec;
    if (fs::is_directory(candidate / "resources", ec)) return candidate;
  }
  return make_error("the program's resource folder was not found beside {}", utf8_path(*exe));
}

Result<fs::path> InstalledResources::resolve_resource(std::string_view relative) const {
  auto dir = root();
  if (!dir) return std::move(dir).take_error();
  return join_resource_path(*dir, relative);
}

Result<std::filesystem::path> join_resource_path(const std::filesystem::path& root, std::string_view relative) {
  const std::filesystem::path rel = path_from_utf8(relative);
  if (relative.empty() || rel.is_absolute() || rel.has_root_name() || rel.has_root_directory())
    return make_error("Invalid resource path: {}", relative);
  // Joined part by part, so the path has the system's own separators (the
  // relative path is written with "/" everywhere).
  std::filesystem::path joined = root;
  for (const auto& part : rel) {
    if (part == "..") return make_error("Invalid resource path: {}", relative);
    joined /= part;
  }
  return joined;
}

}  // namespace murmex::platform
