#include "engines/model_files.h"

#include <system_error>

#include "common/unicode.h"
#include "platform/files.h"

namespace murmex::engines {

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
  // A downloaded model folder may hold anything under a file's name: a pipe
  // would block the read, a device or a huge file would never end it.
  auto bytes = platform::read_outside_file(path, max_bytes);
  if (bytes) return std::move(bytes).value();
  if (bytes.kind() == platform::FileError::Kind::TooLarge) return EngineError::config(bytes.error().message);
  return EngineError::io(bytes.error().message);
}

EngineResult<std::string> read_model_text(const std::filesystem::path& path, std::size_t max_bytes) {
  MURMEX_ENGINE_TRY(std::string bytes, read_model_file(path, max_bytes));
  if (!unicode::is_valid_utf8(bytes)) return EngineError::io("stream did not contain valid UTF-8");
  return bytes;
}

}  // namespace murmex::engines
