// Watching files on Linux through inotify: one inotify instance and one
// thread ("file-watcher") serve every watch; both start with the first watch.
// A recursive watch adds a watch for each folder below its paths, and for each
// folder made or moved in later, and lets go of a folder moved away. Links
// below the watched paths are not followed.
#pragma once

#include <memory>
#include <mutex>

#include "common/thread.h"
#include "platform/file_watcher.h"
#include "platform/linux/posix_io.h"

namespace murmex::platform::linux_desktop {

class InotifyFileWatcher final : public FileWatcher {
 public:
  InotifyFileWatcher() = default;
  // Ends the thread; watches still held report nothing more.
  ~InotifyFileWatcher() override;
  InotifyFileWatcher(const InotifyFileWatcher&) = delete;
  InotifyFileWatcher& operator=(const InotifyFileWatcher&) = delete;

  Result<std::unique_ptr<FileWatch>> watch(const std::vector<std::filesystem::path>& paths, bool recursive,
                                           FileChangeHandler on_change) override;

  struct Shared;

 private:
  class Handle;
  Status start();  // with start_mutex_ held

  std::mutex start_mutex_;
  std::shared_ptr<Shared> shared_;  // set by start()
  posix::FileDescriptor wake_read_;
  posix::FileDescriptor wake_write_;
  Thread thread_;
};

}  // namespace murmex::platform::linux_desktop
