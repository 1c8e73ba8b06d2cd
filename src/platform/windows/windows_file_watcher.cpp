#include "platform/windows/windows_file_watcher.h"

#include <condition_variable>
#include <map>
#include <optional>
#include <utility>

#include "common/log.h"
#include "common/utf8_path.h"
#include "platform/file_change_delivery.h"
#include "platform/windows/wide.h"
#include "platform/windows/win_io.h"

namespace murmex::platform::windows {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWatcherLogTarget = "murmex_app_lib::platform";
constexpr DWORD kChangeFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE;
constexpr DWORD kChangeBufferSize = 64 * 1024;
// The completion key of the port's wake-ups; each place's key is its number.
constexpr ULONG_PTR kWakeKey = 0;

bool same_name(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

bool is_folder_now(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

struct WindowsFileWatcher::Shared {
  // One folder that one watch looks at, with its read in flight. It never
  // moves: the system writes into `overlapped` and `buffer` until the read ends.
  struct Place {
    std::uint64_t watch = 0;
    fs::path root;                     // the path the watch was asked for
    fs::path folder;                   // the folder the system watches
    std::optional<std::wstring> only;  // the one name looked at, when `root` is a file
    bool recursive = false;
    murmex::platform::windows::Handle directory;
    OVERLAPPED overlapped{};
    std::unique_ptr<DWORD[]> buffer = std::make_unique<DWORD[]>(kChangeBufferSize / sizeof(DWORD));
    bool reading = false;   // a read is in flight
    bool started = false;   // the thread has tried its first read
    DWORD start_error = 0;  // why that first read failed
    bool dropping = false;  // to go once its read has ended
  };

  explicit Shared(murmex::platform::windows::Handle completion) : port(std::move(completion)) {}

  const murmex::platform::windows::Handle port;
  FileChangeDelivery delivery;
  std::mutex mutex;                 // guards everything below
  std::condition_variable started;  // a place's first read was tried
  std::uint64_t next_watch = 1;
  ULONG_PTR next_place = kWakeKey + 1;
  std::map<std::uint64_t, std::shared_ptr<WatchedHandler>> watches;
  std::map<ULONG_PTR, std::unique_ptr<Place>> places;
  bool stopping = false;

  void wake() { ::PostQueuedCompletionStatus(port.get(), 0, kWakeKey, nullptr); }

  // Asks for the next changes of `place`; false with the error set.
  bool read(Place& place) {
    place.overlapped = OVERLAPPED{};
    place.reading = ::ReadDirectoryChangesW(place.directory.get(), place.buffer.get(), kChangeBufferSize,
                                            place.recursive, kChangeFilter, nullptr, &place.overlapped, nullptr) != 0;
    return place.reading;
  }

  // With `mutex` held: starts the first reads, cancels the reads of places
  // to go, and lets go of those with nothing in flight.
  void tend() {
    for (auto it = places.begin(); it != places.end();) {
      Place& place = *it->second;
      if (!place.started) {
        place.started = true;
        if (!read(place)) place.start_error = ::GetLastError();
        started.notify_all();
      }
      if ((place.dropping || stopping) && place.reading) ::CancelIoEx(place.directory.get(), &place.overlapped);
      it = (place.dropping || stopping) && !place.reading ? places.erase(it) : std::next(it);
    }
  }

  // The changes a finished read of `place` brought, for its watch.
  FileChangeBatch translate(const Place& place, DWORD size) {
    FileChangeBatch out;
    auto watch = watches.find(place.watch);
    if (watch == watches.end()) return out;
    const auto& target = watch->second;
    if (size == 0) {
      // More changed than the buffer held: the system kept none of it.
      out.push_back({target, FileChange{FileChangeKind::Any, false, target->paths()}});
      return out;
    }
    std::optional<std::size_t> moved_from;  // the first half of a rename, while its second may follow
    const auto* bytes = reinterpret_cast<const unsigned char*>(place.buffer.get());
    for (std::size_t at = 0; at + sizeof(FILE_NOTIFY_INFORMATION) <= size;) {
      const auto* record = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(bytes + at);
      const std::wstring_view name(record->FileName, record->FileNameLength / sizeof(wchar_t));
      const DWORD action = record->Action;
      at = record->NextEntryOffset == 0 ? size : at + record->NextEntryOffset;
      if (place.only && !same_name(name, *place.only)) continue;
      const fs::path path = place.only ? place.root : place.root / fs::path(name);
      auto report = [&](FileChangeKind kind, bool folder) {
        out.push_back({target, FileChange{kind, folder, {path}}});
      };
      switch (action) {
        case FILE_ACTION_ADDED: report(FileChangeKind::Create, is_folder_now(path)); break;
        case FILE_ACTION_REMOVED: report(FileChangeKind::Remove, false); break;
        case FILE_ACTION_MODIFIED:
          // A folder's own times change with its entries, which are reported themselves.
          if (!is_folder_now(path)) report(FileChangeKind::Modify, false);
          break;
        case FILE_ACTION_RENAMED_OLD_NAME:
          moved_from = out.size();
          report(FileChangeKind::RenameFrom, false);
          break;
        case FILE_ACTION_RENAMED_NEW_NAME:
          if (moved_from) {
            auto& change = out[*moved_from].second;
            change.kind = FileChangeKind::Rename;
            change.folder = is_folder_now(path);
            change.paths.push_back(path);
            moved_from.reset();
          } else {
            report(FileChangeKind::RenameTo, is_folder_now(path));
          }
          break;
        default: break;
      }
    }
    return out;
  }
};

class WindowsFileWatcher::Handle final : public FileWatch {
 public:
  Handle(std::shared_ptr<Shared> shared, std::shared_ptr<WatchedHandler> watch, std::uint64_t id)
      : shared_(std::move(shared)), watch_(std::move(watch)), id_(id) {}
  ~Handle() override {
    {
      std::lock_guard lock(shared_->mutex);
      for (auto& [_, place] : shared_->places)
        if (place->watch == id_) place->dropping = true;
      shared_->watches.erase(id_);
    }
    shared_->wake();
    shared_->delivery.end(*watch_);
  }

 private:
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<WatchedHandler> watch_;
  std::uint64_t id_;
};

namespace {

// Reads are started, ended and taken on this thread alone: a read ends
// with the thread that started it.
void watch_changes(const std::shared_ptr<WindowsFileWatcher::Shared>& shared) {
  shared->delivery.deliver_on_this_thread();
  while (true) {
    DWORD size = 0;
    ULONG_PTR key = kWakeKey;
    OVERLAPPED* overlapped = nullptr;
    const BOOL done = ::GetQueuedCompletionStatus(shared->port.get(), &size, &key, &overlapped, INFINITE);
    const DWORD error = done ? ERROR_SUCCESS : ::GetLastError();
    FileChangeBatch deliveries;
    {
      std::lock_guard lock(shared->mutex);
      if (overlapped == nullptr) {
        if (!done) {
          LOG_ERROR(kWatcherLogTarget, "Watching files stopped: {}", system_error_text(error));
          return;
        }
      } else if (auto found = shared->places.find(key); found != shared->places.end()) {
        auto& place = *found->second;
        place.reading = false;
        if (!place.dropping && !shared->stopping) {
          if (error == ERROR_SUCCESS || error == ERROR_NOTIFY_ENUM_DIR) {
            deliveries = shared->translate(place, error == ERROR_SUCCESS ? size : 0);
            if (!shared->read(place)) {
              LOG_WARN(kWatcherLogTarget, "Stopped watching {}: {}", utf8_path(place.root),
                       system_error_text(::GetLastError()));
              place.dropping = true;
            }
          } else {
            // The folder went away, or its drive did.
            LOG_WARN(kWatcherLogTarget, "Stopped watching {}: {}", utf8_path(place.root), system_error_text(error));
            place.dropping = true;
          }
        }
      }
      shared->tend();
      if (shared->stopping && shared->places.empty()) return;
    }
    shared->delivery.deliver(deliveries);
  }
}

}  // namespace

WindowsFileWatcher::~WindowsFileWatcher() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->wake();
  (void)thread_.join();
}

Status WindowsFileWatcher::start() {
  murmex::platform::windows::Handle port(::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
  if (!port) return last_error("cannot watch files");
  auto shared = std::make_shared<Shared>(std::move(port));
  auto thread = spawn_named("file-watcher", [shared] { watch_changes(shared); });
  if (!thread) return std::move(thread).take_error();
  shared_ = std::move(shared);
  thread_ = std::move(*thread);
  return {};
}

Result<std::unique_ptr<FileWatch>> WindowsFileWatcher::watch(const std::vector<fs::path>& paths, bool recursive,
                                                             FileChangeHandler on_change) {
  std::shared_ptr<Shared> shared;
  {
    std::lock_guard lock(start_mutex_);
    if (!shared_)
      if (auto started = start(); !started) return std::move(started).take_error();
    shared = shared_;
  }
  auto watch = std::make_shared<WatchedHandler>(paths, std::move(on_change));

  // The folders are opened here, so that what cannot be watched fails the call.
  std::vector<std::unique_ptr<Shared::Place>> opened;
  for (const auto& path : paths) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return path_error("cannot watch", path);
    auto place = std::make_unique<Shared::Place>();
    place->root = path;
    place->folder = path;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      place->folder = path.has_parent_path() ? path.parent_path() : fs::path(L".");
      place->only = path.filename().wstring();
    } else {
      place->recursive = recursive;
    }
    place->directory = murmex::platform::windows::Handle(
        ::CreateFileW(place->folder.c_str(), FILE_LIST_DIRECTORY, kShareAll, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
    if (!place->directory) return path_error("cannot watch", path);
    opened.push_back(std::move(place));
  }

  std::unique_lock lock(shared->mutex);
  const auto id = shared->next_watch++;
  std::vector<ULONG_PTR> keys;
  for (auto& place : opened) {
    const ULONG_PTR key = shared->next_place++;
    if (!::CreateIoCompletionPort(place->directory.get(), shared->port.get(), key, 0)) {
      auto failed = path_error("cannot watch", place->root);
      for (ULONG_PTR added : keys) shared->places[added]->dropping = true;
      lock.unlock();
      shared->wake();
      return failed;
    }
    place->watch = id;
    keys.push_back(key);
    shared->places.emplace(key, std::move(place));
  }
  shared->watches.emplace(id, watch);
  // The first reads start on the thread; a change made once this returns is seen.
  shared->wake();
  shared->started.wait(lock, [&] {
    for (ULONG_PTR key : keys)
      if (!shared->places.at(key)->started) return false;
    return true;
  });
  for (ULONG_PTR key : keys) {
    const auto& place = *shared->places.at(key);
    if (place.start_error == 0) continue;
    const auto failed = make_error("cannot watch {}: {}", utf8_path(place.root), system_error_text(place.start_error));
    for (ULONG_PTR added : keys) shared->places.at(added)->dropping = true;
    shared->watches.erase(id);
    lock.unlock();
    shared->wake();
    return failed;
  }
  lock.unlock();
  return std::unique_ptr<FileWatch>(std::make_unique<Handle>(std::move(shared), std::move(watch), id));
}

}  // namespace murmex::platform::windows
