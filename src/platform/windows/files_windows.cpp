#include "platform/files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <limits>
#include <system_error>

#include <fmt/core.h>

#include "common/utf8_path.h"
#include "platform/windows/wide.h"
#include "platform/windows/win_io.h"

namespace murmex::platform {
namespace fs = std::filesystem;
using windows::Handle;
using windows::path_error;

namespace {

FileError file_error(FileError::Kind kind, std::string message, std::string reason) {
  return FileError{kind, std::move(message), std::move(reason)};
}

FileError last_file_error(std::string_view what, const fs::path& path) {
  const DWORD code = ::GetLastError();
  const std::string reason = windows::system_error_text(code);
  const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
  return file_error(missing ? FileError::Kind::NotFound : FileError::Kind::Failed,
                    fmt::format("{} {}: {}", what, utf8_path(path), reason), reason);
}

// The C runtime's stream over `handle`, which it then owns; null (the handle
// closed) when it cannot be had.
std::FILE* stream_over(Handle handle, int flags, const char* mode) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), flags);
  if (fd < 0) return nullptr;
  handle.release();
  std::FILE* stream = ::_fdopen(fd, mode);
  if (stream == nullptr) ::_close(fd);
  return stream;
}

Result<FileStream> stream_for_writing(Handle handle, int flags, const char* mode, const fs::path& path) {
  std::FILE* stream = stream_over(std::move(handle), flags, mode);
  if (stream == nullptr) return make_error("cannot write {}", utf8_path(path));
  return FileStream(stream);
}

}  // namespace

FileResult<InputFile> open_outside_file(const fs::path& path, std::uint64_t max_size) {
  // A folder cannot be opened as a file at all: told apart first.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return file_error(FileError::Kind::NotRegular, fmt::format("{} is not a regular file", utf8_path(path)),
                      std::generic_category().message(EISDIR));
  }
  // Sharing everything: the program only reads, and must not stop the owner
  // of the file from writing or removing it meanwhile.
  Handle handle(::CreateFileW(path.c_str(), GENERIC_READ, windows::kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) return last_file_error("cannot open", path);
  if (::GetFileType(handle.get()) != FILE_TYPE_DISK) {
    return file_error(FileError::Kind::NotRegular, fmt::format("{} is not a regular file", utf8_path(path)),
                      "not a regular file");
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle.get(), &size)) return last_file_error("cannot inspect", path);
  const auto bytes = static_cast<std::uint64_t>(size.QuadPart);
  if (bytes > max_size) {
    return file_error(FileError::Kind::TooLarge,
                      fmt::format("{} holds {} bytes, more than the {} allowed", utf8_path(path), bytes, max_size),
                      fmt::format("{} bytes, more than the {} allowed", bytes, max_size));
  }
  std::FILE* stream = stream_over(std::move(handle), _O_RDONLY | _O_BINARY, "rb");
  if (stream == nullptr) {
    return file_error(FileError::Kind::Failed, fmt::format("cannot read {}", utf8_path(path)), "cannot read");
  }
  return InputFile{FileStream(stream), bytes};
}

Status create_private_folders(const fs::path& folder, const fs::path& owned_from) {
  if (folder.empty()) return {};
  if (auto created = windows::create_missing_folders(folder); !created) return created;
  const fs::path top = owned_from.empty() ? folder : owned_from;
  const fs::path below = folder.lexically_normal().lexically_relative(top.lexically_normal());
  if (below.empty() || *below.begin() == "..") {
    return make_error("cannot make {} private: {} is not a folder above it", utf8_path(folder), utf8_path(top));
  }
  fs::path current = top;
  if (auto restricted = windows::make_private(current, true); !restricted) return restricted;
  for (const auto& part : below) {
    if (part == ".") continue;
    current /= part;
    if (auto restricted = windows::make_private(current, true); !restricted) return restricted;
  }
  return {};
}

Status prepare_private_database(const fs::path& path) {
  Handle handle(::CreateFileW(path.c_str(), GENERIC_READ, windows::kShareAll, windows::private_attributes(false),
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) return path_error("cannot create", path);
  const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
  if (::GetFileType(handle.get()) != FILE_TYPE_DISK) return make_error("{} is not a regular file", utf8_path(path));
  handle.reset();
  if (existed) {
    if (auto restricted = windows::make_private(path, false); !restricted) return restricted;
  }
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    fs::path companion = path;
    companion += suffix;
    if (::GetFileAttributesW(companion.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    if (auto restricted = windows::make_private(companion, false); !restricted) return restricted;
  }
  return {};
}

Result<FileStream> create_new_file(const fs::path& path) {
  Handle handle = windows::create_new(path);
  if (!handle) return path_error("cannot create", path);
  auto stream = stream_for_writing(std::move(handle), _O_WRONLY | _O_BINARY, "wb", path);
  if (!stream) ::DeleteFileW(path.c_str());
  return stream;
}

Status copy_to_new_file(const fs::path& from, const fs::path& to) {
  auto source = open_outside_file(from, std::numeric_limits<std::uint64_t>::max());
  if (!source) return Error{source.error().message};
  Handle handle = windows::create_new(to);
  if (!handle) return path_error("cannot create", to);
  Status status;
  char buffer[64 * 1024];
  while (status) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, source->stream.get());
    if (n > 0 && !windows::write_all(handle.get(), buffer, n)) status = path_error("cannot write", to);
    if (n < sizeof buffer) break;
  }
  if (status && std::ferror(source->stream.get())) status = make_error("cannot read {}", utf8_path(from));
  if (status && !::FlushFileBuffers(handle.get())) status = path_error("cannot flush", to);
  handle.reset();
  // A partial copy would pass for a whole one later.
  if (!status) ::DeleteFileW(to.c_str());
  return status;
}

Status write_new_file(const fs::path& path, std::string_view contents) {
  if (auto folder = windows::create_missing_folders(path.parent_path()); !folder) return folder;
  Handle handle = windows::create_new(path);
  if (!handle) return path_error("cannot create", path);
  Status status;
  if (!windows::write_all(handle.get(), contents.data(), contents.size())) status = path_error("cannot write", path);
  else if (!::FlushFileBuffers(handle.get())) status = path_error("cannot flush", path);
  handle.reset();
  if (!status) ::DeleteFileW(path.c_str());
  return status;
}

Status rename_without_replacing(const fs::path& from, const fs::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
  if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return {};
  return path_error(fmt::format("cannot rename {} to", utf8_path(from)), to);
}

}  // namespace murmex::platform
