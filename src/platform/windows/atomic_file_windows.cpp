#include "platform/atomic_file.h"

#include <windows.h>

#include <random>

#include "platform/windows/win_io.h"

namespace murmex::platform {
namespace fs = std::filesystem;
using windows::path_error;

Status write_file_atomically(const fs::path& path, std::string_view contents) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (auto created = windows::create_missing_folders(folder); !created) return created;

  thread_local std::mt19937_64 rng{std::random_device{}()};
  const fs::path temp = folder / atomic_write_temporary_name(path.filename().string(), rng());
  windows::Handle handle = windows::create_new(temp);
  if (!handle) return path_error("cannot create", temp);
  Status status;
  if (!windows::write_all(handle.get(), contents.data(), contents.size())) status = path_error("cannot write", temp);
  else if (!::FlushFileBuffers(handle.get())) status = path_error("cannot flush", temp);
  handle.reset();
  // WRITE_THROUGH: the call returns once the rename itself is on disk.
  if (status && !::MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    status = path_error("cannot replace", path);
  }
  if (!status) ::DeleteFileW(temp.c_str());
  return status;
}

}  // namespace murmex::platform
