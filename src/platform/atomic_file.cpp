#include "platform/atomic_file.h"
#include "common/utf8_path.h"

#include <system_error>

#include <fmt/core.h>

namespace murmex::platform {
namespace fs = std::filesystem;

namespace {
constexpr std::size_t kTagDigits = 16;
constexpr std::string_view kSuffix = ".tmp";
}  // namespace

std::string atomic_write_temporary_name(std::string_view target_name, std::uint64_t tag) {
  return fmt::format(".{}.{:016x}{}", target_name, tag, kSuffix);
}

bool is_atomic_write_temporary(std::string_view file_name, std::string_view target_name) {
  // "." + target + "." + 16 lower-case hex digits + ".tmp", nothing else.
  const std::size_t prefix = 1 + target_name.size() + 1;
  if (target_name.empty() || file_name.size() != prefix + kTagDigits + kSuffix.size()) return false;
  if (file_name[0] != '.' || file_name.substr(1, target_name.size()) != target_name ||
      file_name[prefix - 1] != '.' || !file_name.ends_with(kSuffix)) {
    return false;
  }
  for (char c : file_name.substr(prefix, kTagDigits)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Result<std::size_t> remove_abandoned_temporaries(const fs::path& path) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::string target = utf8_path(path.filename());
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return std::size_t{0};
    return make_error("cannot list {}: {}", utf8_path(folder), ec.message());
  }
  std::size_t removed = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return make_error("cannot list {}: {}", utf8_path(folder), ec.message());
    if (!is_atomic_write_temporary(utf8_path(it->path().filename()), target)) continue;
    // Only files: a folder of that name is nothing this program made.
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    if (fs::remove(it->path(), ec)) ++removed;
    else if (ec) return make_error("cannot remove {}: {}", utf8_path(it->path()), ec.message());
  }
  return removed;
}

}  // namespace murmex::platform
