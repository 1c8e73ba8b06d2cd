// Files the program reads from outside (a store that may have been replaced by
// anything, a WAV file the user names) and files and folders it creates for
// itself, which hold clinical text and audio and so are the user's alone.
// Where a file system keeps no permission bits (FAT or exFAT on a portable
// drive), what the user owns there stays as that file system has it, with a
// warning in the log, rather than failing what the program does.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/expected.h"
#include "common/result.h"

namespace murmex::platform {

// Why an outside file could not be opened or read.
struct FileError {
  enum class Kind {
    NotFound,    // nothing at the path
    NotRegular,  // a folder, pipe, device or socket
    TooLarge,    // larger than the caller's limit
    Failed,      // anything else: permissions, a lock held by another program, I/O errors
  };
  Kind kind = Kind::Failed;
  std::string message;
  // The cause alone, without the path: the system's error text ("No such file
  // or directory"), for callers that name the file themselves.
  std::string reason;
};

// A value or the FileError that prevented it.
template <typename T>
class [[nodiscard]] FileResult : public Expected<T, FileError> {
 public:
  using Expected<T, FileError>::Expected;
  FileError::Kind kind() const { return this->error().kind; }
};

struct FileStreamCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileStream = std::unique_ptr<std::FILE, FileStreamCloser>;

// An outside file opened for reading, and its size when it was opened.
struct InputFile {
  FileStream stream;
  std::uint64_t size = 0;
};

// Opens an outside file for reading without ever blocking on what sits at the
// path (a pipe with no writer would otherwise stop the caller for good), and
// refuses anything that is not a regular file or is larger than `max_size`
// bytes. A link is followed to what it names.
FileResult<InputFile> open_outside_file(const std::filesystem::path& path, std::uint64_t max_size);

// The whole contents of an outside file under the rules of open_outside_file;
// a file that grows past `max_size` while it is read is TooLarge as well.
FileResult<std::string> read_outside_file(const std::filesystem::path& path, std::uint64_t max_size);

// Creates `folder` and every missing folder above it, each open to the current
// user only, and makes `folder` itself the user's alone when it exists already
// (left open to others by an earlier release or by hand). So is each folder
// from `owned_from` down to `folder` when `owned_from` names `folder` or a
// folder above it: the program's data folder above one of its own folders.
// Other existing folders above are left as they are; they are not the
// program's (the home folder, a cache shared with other programs).
Status create_private_folders(const std::filesystem::path& folder, const std::filesystem::path& owned_from = {});

// Makes a database file the user's alone before the database engine opens it:
// creates it empty and open to the current user only when nothing is there,
// and takes away other users' access to an existing one and to the journal,
// write-ahead log and shared-memory files beside it ("-journal", "-wal",
// "-shm"). The engine gives those files the database file's permissions when
// it creates them. The folder must exist.
Status prepare_private_database(const std::filesystem::path& path);

// Creates a new file open to the current user only and returns it for writing;
// fails when anything exists at `path`, so nothing is ever written over. Its
// folder must exist.
Result<FileStream> create_new_file(const std::filesystem::path& path);

// Copies the file at `from` to a new file at `to`, open to the current user
// only whatever `from` allows; fails when anything exists at `to`. On failure
// nothing is left at `to`. Its folder must exist.
Status copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes `contents` to a new file (as create_new_file, creating its folders
// privately) and flushes it to disk. On failure nothing is left at `path`.
Status write_new_file(const std::filesystem::path& path, std::string_view contents);

// Renames `from` to `to` in one step, failing instead of replacing anything
// that exists at `to`.
Status rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace murmex::platform
