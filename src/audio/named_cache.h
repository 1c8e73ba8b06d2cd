// A cache of one entry keyed by a device's display name: the microphone last
// found by name, the input format last opened on a named device. One entry is
// all either needs, since one device is in use at a time.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace murmex::audio {

template <typename Value>
class NamedCache {
 public:
  struct Entry {
    std::string name;
    Value value;
  };

  std::optional<Entry> entry() const {
    std::lock_guard lock(mutex_);
    return entry_;
  }
  // The cached value when the entry is for exactly `name` (byte for byte:
  // two devices may differ only in letter case).
  std::optional<Value> lookup(std::string_view name) const {
    std::lock_guard lock(mutex_);
    if (entry_ && entry_->name == name) return entry_->value;
    return std::nullopt;
  }
  // Replaces the entry.
  void store(std::string name, Value value) {
    std::lock_guard lock(mutex_);
    entry_ = Entry{std::move(name), std::move(value)};
  }
  void clear() {
    std::lock_guard lock(mutex_);
    entry_.reset();
  }

 private:
  mutable std::mutex mutex_;
  std::optional<Entry> entry_;
};

}  // namespace murmex::audio
