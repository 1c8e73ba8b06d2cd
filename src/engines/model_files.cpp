#include "engines/model_files.h"

#include <system_error>

#include "common/json_tokenizer.h"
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

namespace {

EngineError file_error(const platform::FileError& error) {
  if (error.kind == platform::FileError::Kind::TooLarge) return EngineError::config(error.message);
  return EngineError::io(error.message);
}

}  // namespace

EngineStatus check_model_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  auto opened = platform::open_outside_file(path, max_bytes);
  if (opened) return {};
  if (opened.kind() == platform::FileError::Kind::NotFound) return EngineError::model_not_found(path);
  return file_error(opened.error());
}

EngineResult<std::string> read_model_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // A downloaded model folder may hold anything under a file's name: a pipe
  // would block the read, a device or a huge file would never end it.
  auto bytes = platform::read_outside_file(path, max_bytes);
  if (bytes) return std::move(bytes).value();
  return file_error(bytes.error());
}

EngineResult<std::string> read_model_text(const std::filesystem::path& path, std::size_t max_bytes) {
  MURMEX_ENGINE_TRY(std::string bytes, read_model_file(path, max_bytes));
  if (!unicode::is_valid_utf8(bytes)) return EngineError::io("stream did not contain valid UTF-8");
  return bytes;
}

EngineStatus read_model_json(std::string_view text, const std::function<Status(json::Source&)>& read) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  const std::size_t skipped = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  // Every level of nesting takes at least one byte of text.
  json::TextSource source(text.substr(skipped), text.size() + 1);
  Status status = read(source);
  if (status.ok()) status = source.finish();
  if (status.ok()) return {};
  const json::Position at = source.position().value_or(json::Position{1, 1});
  return EngineError::config("parse error at line {}, column {}: syntax error - {}", at.line,
                             at.column + (at.line == 1 ? skipped : 0), status.error());
}

}  // namespace murmex::engines
