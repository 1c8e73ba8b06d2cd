// Watching files for tests: nothing looks at the disk. A test says what
// changed, and every live watch that covers the change hears of it, on the
// test's own thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/file_watcher.h"

namespace murmex::platform::sim {

class SimFileWatcher final : public FileWatcher {
 public:
  SimFileWatcher();
  Result<std::unique_ptr<FileWatch>> watch(const std::vector<std::filesystem::path>& paths, bool recursive,
                                           FileChangeHandler on_change) override;

  // Tells every live watch that covers the change's first path: one of
  // the watched paths itself, an entry of it, or with a recursive watch
  // anything below it.
  void change(const FileChange& change);
  // The paths of each live watch, in the order the watches were made.
  std::vector<std::vector<std::filesystem::path>> watched() const;

 private:
  struct State;
  class Handle;
  std::shared_ptr<State> state_;
};

}  // namespace murmex::platform::sim
