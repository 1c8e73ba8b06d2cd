#include "platform/linux/inotify_file_watcher.h"

#include <cerrno>
#include <map>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "common/log.h"
#include "platform/file_change_delivery.h"

namespace murmex::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLogTarget = "murmex_app_lib::platform";
constexpr std::uint32_t kEvents = IN_CREATE | IN_MODIFY | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF;

}  // namespace

struct InotifyFileWatcher::Shared {
  struct Watch : WatchedHandler {
    Watch(std::vector<fs::path> paths, bool recursive, FileChangeHandler on_change)
        : WatchedHandler(std::move(paths), std::move(on_change)), recursive(recursive) {}
    const bool recursive;
  };
  // A folder or file one watch looks at through one inotify watch descriptor.
  struct Place {
    std::uint64_t watch = 0;
    fs::path path;
    bool root = false;  // one of the paths the watch was asked for
    bool folder = false;
  };

  explicit Shared(posix::FileDescriptor fd) : inotify(std::move(fd)) {}

  const posix::FileDescriptor inotify;
  FileChangeDelivery delivery;
  std::mutex mutex;                     // guards everything below
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, std::shared_ptr<Watch>> watches;
  // Two watches of one folder share its descriptor, which lives while
  // either needs it.
  std::map<int, std::vector<Place>> places;

  // 0, or the system's error number when `path` cannot be watched.
  int add(std::uint64_t id, const fs::path& path, bool root, bool folder) {
    // Below a watched path, a link is never followed out of it.
    const std::uint32_t mask = root ? kEvents : kEvents | IN_ONLYDIR | IN_DONT_FOLLOW;
    const int wd = ::inotify_add_watch(inotify.get(), path.c_str(), mask);
    if (wd < 0) return errno;
    auto& here = places[wd];
    for (auto& place : here) {
      if (place.watch != id) continue;
      place.root = place.root || root;
      return 0;
    }
    here.push_back(Place{id, path, root, folder});
    return 0;
  }

  // Every folder below `folder`, as far as it can be listed; one that cannot
  // be watched is left out rather than failing the watch.
  void add_below(std::uint64_t id, const fs::path& folder) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
      std::error_code type_error;
      if (it->is_symlink(type_error) || !it->is_directory(type_error)) continue;
      // A folder that went away meanwhile needs no watch.
      if (const int failed = add(id, it->path(), false, true); failed != 0 && failed != ENOENT)
        LOG_WARN(kLogTarget, "A folder below a watched one is not watched: {}: {}", it->path().string(),
                 posix::errno_text(failed));
    }
  }

  // Lets go of the places of watch `id` that `which` picks, and of each
  // descriptor no watch needs any more.
  template <typename Pick>
  void drop(std::uint64_t id, Pick which) {
    for (auto it = places.begin(); it != places.end();) {
      std::erase_if(it->second, [&](const Place& place) { return place.watch == id && which(place); });
      if (it->second.empty()) {
        ::inotify_rm_watch(inotify.get(), it->first);
        it = places.erase(it);
      } else {
        ++it;
      }
    }
  }

  // The changes the events in `bytes` stand for, per watch, in order.
  FileChangeBatch translate(const char* bytes, std::size_t size) {
    std::lock_guard lock(mutex);
    FileChangeBatch out;
    // The first half of each move, by watch and cookie, while its second
    // half may still come.
    std::map<std::pair<std::uint64_t, std::uint32_t>, std::size_t> moves;
    for (std::size_t at = 0; at + sizeof(inotify_event) <= size;) {
      const auto* event = reinterpret_cast<const inotify_event*>(bytes + at);
      at += sizeof(inotify_event) + event->len;
      if (event->mask & IN_Q_OVERFLOW) {
        for (const auto& [_, watch] : watches)
          out.push_back({watch, FileChange{FileChangeKind::Any, false, watch->paths()}});
        continue;
      }
      auto found = places.find(event->wd);
      if (found == places.end()) continue;
      if (event->mask & IN_IGNORED) {
        places.erase(found);
        continue;
      }
      const std::string name = event->len > 0 ? std::string(event->name) : std::string();
      const bool folder = (event->mask & IN_ISDIR) != 0;
      // A copy: following a folder changes the places.
      const std::vector<Place> here = found->second;
      for (const auto& place : here) {
        auto watch = watches.find(place.watch);
        if (watch == watches.end()) continue;
        const auto& target = watch->second;
        const fs::path path = name.empty() ? place.path : place.path / name;
        auto report = [&](FileChangeKind kind, bool is_folder) {
          out.push_back({target, FileChange{kind, is_folder, {path}}});
        };
        auto follow = [&] {
          if (!target->recursive || !folder) return;
          if (add(place.watch, path, false, true) == 0) add_below(place.watch, path);
        };
        if (event->mask & IN_CREATE) {
          follow();
          report(FileChangeKind::Create, folder);
        } else if (event->mask & IN_MODIFY) {
          report(FileChangeKind::Modify, false);
        } else if (event->mask & IN_DELETE) {
          report(FileChangeKind::Remove, folder);
        } else if (event->mask & IN_DELETE_SELF) {
          // Below a root, the folder above has told of it already.
          if (place.root) report(FileChangeKind::Remove, place.folder);
        } else if (event->mask & IN_MOVED_FROM) {
          if (target->recursive && folder)
            drop(place.watch, [&](const Place& p) { return !p.root && (p.path == path || is_below(path, p.path)); });
          moves[{place.watch, event->cookie}] = out.size();
          report(FileChangeKind::RenameFrom, folder);
        } else if (event->mask & IN_MOVED_TO) {
          follow();
          if (auto from = moves.find({place.watch, event->cookie}); from != moves.end()) {
            auto& change = out[from->second].second;
            change.kind = FileChangeKind::Rename;
            change.paths.push_back(path);
            moves.erase(from);
          } else {
            report(FileChangeKind::RenameTo, folder);
          }
        }
      }
    }
    return out;
  }
};

class InotifyFileWatcher::Handle final : public FileWatch {
 public:
  Handle(std::shared_ptr<Shared> shared, std::shared_ptr<Shared::Watch> watch, std::uint64_t id)
      : shared_(std::move(shared)), watch_(std::move(watch)), id_(id) {}
  ~Handle() override {
    {
      std::lock_guard lock(shared_->mutex);
      shared_->drop(id_, [](const Shared::Place&) { return true; });
      shared_->watches.erase(id_);
    }
    shared_->delivery.end(*watch_);
  }

 private:
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<Shared::Watch> watch_;
  std::uint64_t id_;
};

namespace {

void read_events(const std::shared_ptr<InotifyFileWatcher::Shared>& shared, int wake) {
  shared->delivery.deliver_on_this_thread();
  alignas(inotify_event) char buffer[64 * 1024];
  while (true) {
    pollfd watched[2] = {{shared->inotify.get(), POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      LOG_ERROR(kLogTarget, "Watching files stopped: {}", posix::errno_text(errno));
      return;
    }
    if (watched[1].revents != 0) return;
    if ((watched[0].revents & POLLIN) == 0) continue;
    const ssize_t got = ::read(shared->inotify.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      LOG_ERROR(kLogTarget, "Watching files stopped: {}", posix::errno_text(errno));
      return;
    }
    shared->delivery.deliver(shared->translate(buffer, static_cast<std::size_t>(got)));
  }
}

}  // namespace

InotifyFileWatcher::~InotifyFileWatcher() {
  if (!thread_.joinable()) return;
  const char stop = 1;
  (void)posix::write_all(wake_write_.get(), &stop, 1);
  (void)thread_.join();
}

Status InotifyFileWatcher::start() {
  posix::FileDescriptor inotify(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (!inotify) return make_error("cannot watch files: {}", posix::errno_text(errno));
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) return make_error("cannot watch files: {}", posix::errno_text(errno));
  posix::FileDescriptor wake_read(wake[0]);
  posix::FileDescriptor wake_write(wake[1]);
  auto shared = std::make_shared<Shared>(std::move(inotify));
  auto thread = spawn_named("file-watcher", [shared, wake = wake_read.get()] { read_events(shared, wake); });
  if (!thread) return std::move(thread).take_error();
  shared_ = std::move(shared);
  wake_read_ = std::move(wake_read);
  wake_write_ = std::move(wake_write);
  thread_ = std::move(*thread);
  return {};
}

Result<std::unique_ptr<FileWatch>> InotifyFileWatcher::watch(const std::vector<fs::path>& paths, bool recursive,
                                                             FileChangeHandler on_change) {
  std::shared_ptr<Shared> shared;
  {
    std::lock_guard lock(start_mutex_);
    if (!shared_)
      if (auto started = start(); !started) return std::move(started).take_error();
    shared = shared_;
  }
  auto watch = std::make_shared<Shared::Watch>(paths, recursive, std::move(on_change));
  std::lock_guard lock(shared->mutex);
  const auto id = shared->next_id++;
  shared->watches.emplace(id, watch);
  for (const auto& path : paths) {
    std::error_code error;
    const bool folder = fs::is_directory(path, error);
    if (const int failed = shared->add(id, path, true, folder); failed != 0) {
      shared->drop(id, [](const Shared::Place&) { return true; });
      shared->watches.erase(id);
      return make_error("cannot watch {}: {}", path.string(), posix::errno_text(failed));
    }
    if (recursive && folder) shared->add_below(id, path);
  }
  return std::unique_ptr<FileWatch>(std::make_unique<Handle>(std::move(shared), std::move(watch), id));
}

}  // namespace murmex::platform::linux_desktop
