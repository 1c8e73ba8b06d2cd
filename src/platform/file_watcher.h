// Watching files and folders for changes, as the system reports them: what a
// page's file watch is built on. The watcher tells of each change on a thread
// of its own; a watch lasts as long as its handle.
#pragma once

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "common/result.h"

namespace murmex::platform {

enum class FileChangeKind {
  Create,      // a file or folder appeared
  Modify,      // a file's contents changed
  Remove,      // a file or folder went away
  Rename,      // moved within what is watched: paths are the old and the new one
  RenameFrom,  // moved away (to somewhere not watched, or the other half was not seen)
  RenameTo,    // moved here (from somewhere not watched)
  Any,         // something changed that the system did not say: reports were lost
};

struct FileChange {
  FileChangeKind kind = FileChangeKind::Any;
  bool folder = false;  // the path is a folder's (as far as the system says)
  std::vector<std::filesystem::path> paths;
  bool operator==(const FileChange&) const = default;
};

// Called one change at a time, in the order the system reported them.
using FileChangeHandler = std::function<void(const FileChange&)>;

// Ends the watch when destroyed: once the destructor has returned, the
// handler is not called again (a handler that drops its own watch is not
// waited for).
class FileWatch {
 public:
  virtual ~FileWatch() = default;
};

class FileWatcher {
 public:
  virtual ~FileWatcher() = default;
  // Watches each of `paths`, which must exist: a file for changes to it, a
  // folder for changes to its entries, or with `recursive` to everything
  // below it (folders made later included; links are not followed). Fails,
  // watching nothing, when one of them cannot be watched.
  virtual Result<std::unique_ptr<FileWatch>> watch(const std::vector<std::filesystem::path>& paths, bool recursive,
                                                   FileChangeHandler on_change) = 0;
};

// Whether `path` lies below `folder`, component by component (not `folder`
// itself); both as written, nothing resolved.
inline bool is_below(const std::filesystem::path& folder, const std::filesystem::path& path) {
  auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return f == folder.end() && p != path.end();
}

}  // namespace murmex::platform
