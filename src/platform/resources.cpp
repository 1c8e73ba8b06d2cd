#include "platform/resources.h"

namespace murmex::platform {

Result<std::filesystem::path> join_resource_path(const std::filesystem::path& root, std::string_view relative) {
  std::filesystem::path rel{std::string(relative)};
  if (relative.empty() || rel.is_absolute() || rel.has_root_name() || rel.has_root_directory())
    return make_error("Invalid resource path: {}", relative);
  for (const auto& part : rel) {
    if (part == "..") return make_error("Invalid resource path: {}", relative);
  }
  return root / rel;
}

}  // namespace murmex::platform
