#include "platform/sim/sim_file_watcher.h"

#include <map>
#include <mutex>

namespace murmex::platform::sim {

namespace fs = std::filesystem;

struct SimFileWatcher::State {
  struct Watch {
    std::vector<fs::path> paths;
    bool recursive = false;
    FileChangeHandler on_change;

    bool covers(const fs::path& path) const {
      for (const auto& watched : paths)
        if (path == watched || path.parent_path() == watched || (recursive && is_below(watched, path))) return true;
      return false;
    }
  };
  // Held while a handler runs, so a watch that ends waits for its call; a
  // handler may end its own watch.
  std::recursive_mutex mutex;
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, Watch> watches;
};

class SimFileWatcher::Handle final : public FileWatch {
 public:
  Handle(std::shared_ptr<State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
  ~Handle() override {
    std::lock_guard lock(state_->mutex);
    state_->watches.erase(id_);
  }

 private:
  std::shared_ptr<State> state_;
  std::uint64_t id_;
};

SimFileWatcher::SimFileWatcher() : state_(std::make_shared<State>()) {}

Result<std::unique_ptr<FileWatch>> SimFileWatcher::watch(const std::vector<fs::path>& paths, bool recursive,
                                                         FileChangeHandler on_change) {
  std::lock_guard lock(state_->mutex);
  const auto id = state_->next_id++;
  state_->watches.emplace(id, State::Watch{paths, recursive, std::move(on_change)});
  return std::unique_ptr<FileWatch>(std::make_unique<Handle>(state_, id));
}

void SimFileWatcher::change(const FileChange& change) {
  if (change.paths.empty()) return;
  std::lock_guard lock(state_->mutex);
  std::vector<std::uint64_t> ids;
  for (const auto& [id, watch] : state_->watches)
    if (watch.covers(change.paths.front())) ids.push_back(id);
  for (auto id : ids) {
    auto found = state_->watches.find(id);
    if (found == state_->watches.end()) continue;  // ended by an earlier handler
    auto on_change = found->second.on_change;
    on_change(change);
  }
}

std::vector<std::vector<fs::path>> SimFileWatcher::watched() const {
  std::lock_guard lock(state_->mutex);
  std::vector<std::vector<fs::path>> out;
  for (const auto& [_, watch] : state_->watches) out.push_back(watch.paths);
  return out;
}

}  // namespace murmex::platform::sim
