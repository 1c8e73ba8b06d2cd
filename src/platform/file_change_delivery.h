// How the system's file watchers hand changes to the watches' handlers: on
// the watcher's one thread, one change at a time and in order, never once a
// watch has ended, and with nothing a handler throws reaching the thread.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/file_watcher.h"

namespace murmex::platform {

// One watch's handler and the paths it was asked for.
class WatchedHandler {
 public:
  WatchedHandler(std::vector<std::filesystem::path> paths, FileChangeHandler on_change)
      : paths_(std::move(paths)), on_change_(std::move(on_change)) {}
  // What a report of lost changes names.
  const std::vector<std::filesystem::path>& paths() const { return paths_; }

 private:
  friend class FileChangeDelivery;
  const std::vector<std::filesystem::path> paths_;
  const FileChangeHandler on_change_;
  // Held while the handler runs, so an ending watch waits for its call.
  std::mutex call_mutex_;
  // Set under call_mutex_, except by the delivering thread, which holds it.
  std::atomic<bool> ended_ = false;
};

using FileChangeBatch = std::vector<std::pair<std::shared_ptr<WatchedHandler>, FileChange>>;

class FileChangeDelivery {
 public:
  // Makes the calling thread the one that calls the handlers; first thing on it.
  void deliver_on_this_thread() { deliverer_ = std::this_thread::get_id(); }
  // Calls each handler in turn, passing over watches that have ended (also
  // by an earlier call of the batch); what a handler throws is logged.
  void deliver(const FileChangeBatch& batch) const;
  // Once this returns `watch`'s handler is not called again. It waits for a
  // call under way, unless it runs in that call (a handler that drops its
  // own watch): on the delivering thread no other handler is running.
  void end(WatchedHandler& watch) const;

 private:
  std::atomic<std::thread::id> deliverer_;
};

}  // namespace murmex::platform
