// What a page holds open between calls (a file it reads piece by piece, a
// line reader, a store), by number. A page closes one with
// "plugin:resources|close"; the number of open ones is bounded so a page that
// forgets to close cannot use up the program's files.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "common/result.h"

namespace murmex::plugins {

struct PluginResource {
  virtual ~PluginResource() = default;
  // What closing the resource does beyond forgetting its number (a tray icon
  // leaves the panel). Run outside the table's lock.
  virtual void on_close() {}
};

struct ResourceTable {
  static constexpr std::size_t kMaxOpen = 256;

  Result<std::uint64_t> add(std::shared_ptr<PluginResource> resource) {
    std::lock_guard lock(mutex);
    if (open.size() >= kMaxOpen) return make_error("too many open resources ({})", kMaxOpen);
    auto id = ++last_id;
    open.emplace(id, std::move(resource));
    return id;
  }
  // The resource of number `id` if it is a T.
  template <typename T>
  Result<std::shared_ptr<T>> get(std::uint64_t id) const {
    std::lock_guard lock(mutex);
    auto found = open.find(id);
    std::shared_ptr<T> typed = found == open.end() ? nullptr : std::dynamic_pointer_cast<T>(found->second);
    if (!typed) return make_error("resource id {} is invalid", id);
    return typed;
  }
  bool close(std::uint64_t id) {
    std::shared_ptr<PluginResource> closing;
    {
      std::lock_guard lock(mutex);
      auto found = open.find(id);
      if (found == open.end()) return false;
      closing = std::move(found->second);
      open.erase(found);
    }
    closing->on_close();
    return true;
  }

  mutable std::mutex mutex;
  std::uint64_t last_id = 0;
  std::map<std::uint64_t, std::shared_ptr<PluginResource>> open;
};

}  // namespace murmex::plugins
