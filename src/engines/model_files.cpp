#include "engines/model_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "common/unicode.h"

namespace murmex::engines {
namespace {

EngineError os_error(int code) { return EngineError::io(std::system_category().message(code)); }

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool path_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

EngineStatus require_files(std::initializer_list<std::filesystem::path> paths) {
  for (const std::filesystem::path& path : paths)
    if (!path_exists(path)) return EngineError::model_not_found(path);
  return {};
}

EngineResult<std::string> read_model_file(const std::filesystem::path& path, std::size_t max_bytes) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return os_error(errno);
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
    if (n > 0) {
      if (bytes.size() + n > max_bytes) {
        return EngineError::config("{} is larger than {} bytes", path.string(), max_bytes);
      }
      bytes.append(buffer, n);
    }
    if (n < sizeof buffer) {
      // A folder opens on Linux but fails its first read with EISDIR.
      if (std::ferror(file.get())) return os_error(errno != 0 ? errno : EIO);
      break;
    }
  }
  return bytes;
}

EngineResult<std::string> read_model_text(const std::filesystem::path& path, std::size_t max_bytes) {
  MURMEX_ENGINE_TRY(std::string bytes, read_model_file(path, max_bytes));
  if (!unicode::is_valid_utf8(bytes)) return EngineError::io("stream did not contain valid UTF-8");
  return bytes;
}

}  // namespace murmex::engines
