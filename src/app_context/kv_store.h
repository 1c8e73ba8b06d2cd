// The key-value store file: one JSON object of keys to values, read once per
// run into a shared in-memory store per path, written back (atomically) 100 ms
// after the last change and once more at exit.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/clock.h"
#include "common/result.h"

namespace murmex {

class KeyValueStore : public std::enable_shared_from_this<KeyValueStore> {
 public:
  static constexpr std::chrono::milliseconds kWriteDelay{100};

  // Reads `path` into a new store. A missing file gives an empty store; a file
  // that is unreadable, not JSON or not a JSON object also gives an empty store,
  // after its bytes have been kept aside beside it (see keep_aside).
  static std::shared_ptr<KeyValueStore> load(const std::filesystem::path& path, std::shared_ptr<Clock> clock);
  ~KeyValueStore();

  const std::filesystem::path& path() const { return path_; }

  std::optional<nlohmann::json> get(std::string_view key) const;
  // Replaces the value in memory and (re)starts the delayed write.
  void set(std::string_view key, nlohmann::json value);

  // Serialises a caller's whole read-change-write sequence against other such
  // sequences on the same store. get/set stay usable while it is held.
  std::unique_lock<std::mutex> transaction() { return std::unique_lock(transaction_mutex_); }

  // Writes the file now if anything changed since the last write.
  Status flush();

  // Writes `contents` to a new file beside the store ("<stem>.unreadable-<n>.json")
  // so that data which is about to be replaced is not lost. Returns its path.
  Result<std::filesystem::path> keep_aside(std::string_view contents) const;

 private:
  KeyValueStore(std::filesystem::path path, std::shared_ptr<Clock> clock);
  void schedule_write();

  const std::filesystem::path path_;
  const std::shared_ptr<Clock> clock_;
  std::mutex transaction_mutex_;
  mutable std::mutex mutex_;  // guards the fields below
  std::unique_ptr<nlohmann::json> values_;
  std::uint64_t generation_ = 0;
  std::uint64_t written_generation_ = 0;
  std::optional<Clock::TimerId> pending_write_;
  std::mutex write_mutex_;  // one file write at a time, newest snapshot last
};

// Open stores by path: the first open of a path reads the file, later opens
// share that store. Lock order: registry, then a store's own locks.
class StoreRegistry {
 public:
  explicit StoreRegistry(std::shared_ptr<Clock> clock = system_clock()) : clock_(std::move(clock)) {}
  std::shared_ptr<KeyValueStore> open(const std::filesystem::path& path);
  // Flushes every open store (at exit, and for tests).
  void flush_all();
  // Flushes and forgets the store of `path`, so the next open reads the file again.
  void close(const std::filesystem::path& path);

 private:
  std::shared_ptr<Clock> clock_;
  std::mutex mutex_;
  std::map<std::filesystem::path, std::shared_ptr<KeyValueStore>> stores_;
};

// The process-wide registry; its stores are flushed when the process exits.
StoreRegistry& store_registry();

}  // namespace murmex
