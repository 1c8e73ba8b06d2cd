// Watching files on Windows through ReadDirectoryChangesW: one completion
// port and one thread ("file-watcher") serve every watch; both start with
// the first watch and end with the watcher. The system watches folders only:
// a watched file is its folder watched for that one name. A recursive watch
// is the system's subtree watch, which covers folders made or moved in later
// and lets go of folders moved away by itself. A move into or out of what is
// watched is reported as the system sees it: an entry made or removed.
#pragma once

#include <memory>
#include <mutex>

#include "common/thread.h"
#include "platform/file_watcher.h"

namespace murmex::platform::windows {

class WindowsFileWatcher final : public FileWatcher {
 public:
  WindowsFileWatcher() = default;
  // Ends the thread; watches still held report nothing more.
  ~WindowsFileWatcher() override;
  WindowsFileWatcher(const WindowsFileWatcher&) = delete;
  WindowsFileWatcher& operator=(const WindowsFileWatcher&) = delete;

  Result<std::unique_ptr<FileWatch>> watch(const std::vector<std::filesystem::path>& paths, bool recursive,
                                           FileChangeHandler on_change) override;

  struct Shared;

 private:
  class Handle;
  Status start();  // with start_mutex_ held

  std::mutex start_mutex_;
  std::shared_ptr<Shared> shared_;  // set by start()
  Thread thread_;
};

}  // namespace murmex::platform::windows
