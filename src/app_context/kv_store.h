// The key-value store file: one JSON object of keys to values, read once per
// run into a shared in-memory store per path, written back (atomically) 100 ms
// after the last change and once more at exit.
//
// Several processes may use one store file (the headless command line beside
// the running program). Every write therefore happens under the file's lock
// (a companion lock file, see lock_path_for), against the file as it is at that
// moment: the keys this process changed, and for object values only the
// members it changed, are put on top of what the file holds, so changes of
// other processes survive. transaction() serialises a whole read-change-write
// sequence with the other processes.
//
// The file is never written over while it holds data that has not been read
// or kept aside: a file that cannot be opened (permissions, a lock held by
// another program, something that is not a regular file) waits until a later
// write can read it; an unreadable one (not JSON, not an object, over
// kMaxFileSize) is first moved aside; and when that fails nothing is written
// for the rest of the run.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "common/clock.h"
#include "common/result.h"
#include "platform/file_lock.h"

namespace murmex {

class KeyValueStore : public std::enable_shared_from_this<KeyValueStore> {
 public:
  static constexpr std::chrono::milliseconds kWriteDelay{100};
  // A store file larger than this is refused as unreadable instead of read:
  // a real one holds a few kilobytes.
  static constexpr std::uint64_t kMaxFileSize = std::uint64_t{32} << 20;

  // Reads `path` into a new store. Under the file's lock it first removes what
  // interrupted writes of this file left behind. A missing file gives an empty
  // store; an unreadable one gives an empty store after the file has been
  // moved aside; a file that cannot be opened gives an empty store that does
  // not write the file until it can be read (and then takes its values).
  static std::shared_ptr<KeyValueStore> load(const std::filesystem::path& path, std::shared_ptr<Clock> clock);
  ~KeyValueStore();

  const std::filesystem::path& path() const { return path_; }
  // ".{file name}.lock" beside the store file.
  static std::filesystem::path lock_path_for(const std::filesystem::path& path);

  std::optional<nlohmann::json> get(std::string_view key) const;
  // As get(), with the generation of the values it was read from.
  std::pair<std::optional<nlohmann::json>, std::uint64_t> get_with_generation(std::string_view key) const;
  // Counts up whenever the values in memory change (set, remove, a reload, a
  // transaction or write that brought in another process's changes, an
  // undo), so a value decoded from them can be kept until they change.
  std::uint64_t generation() const;
  // Replaces the value in memory and (re)starts the delayed write.
  void set(std::string_view key, nlohmann::json value);
  // Removes `key` in memory and (re)starts the delayed write, which removes it
  // from the file too. False when this store does not hold the key.
  bool remove(std::string_view key);
  // Removes every key this store holds, as remove() does.
  void clear();
  // Every key with its value (a JSON object, keys in byte order).
  nlohmann::json snapshot() const;
  // Brings the values in memory up to date with the file when another
  // process has written it since this store last read or wrote it (the
  // headless command line beside the running program): its values come in
  // under this process's unwritten changes, and the generation moves when
  // that changed anything. Costs one read of the file when nothing changed.
  // On an error (the file cannot be locked or read) nothing changes.
  Status refresh();
  // Reads the file again under its lock: its values replace the ones in
  // memory, and changes not written yet are dropped. On an error (the file
  // cannot be locked or read) the values in memory stay as they are.
  Status reload();

  // Serialises a read-change-write sequence against the other sequences and
  // transactions of this process; get/set stay usable while it is held. Its
  // changes reach the file with the delayed write.
  std::unique_lock<std::mutex> local_transaction() { return std::unique_lock(transaction_mutex_); }

  class Transaction;
  // Serialises a read-change-write sequence against every other one on the
  // file, in this process and in others: waits for the file's lock, brings the
  // values in memory up to date with the file, and writes the file when the
  // transaction is committed or ends, before the lock is released.
  Transaction transaction();

  // Writes the file now if anything changed since the last write.
  Status flush();

  // Sets `key` as set() does and writes the file at once. When the file cannot
  // be written, `key` is put back as it was (its value, and what of it was
  // still to be written) and the error is returned: a caller that reports the
  // failure must not leave the refused value in use as if it were stored.
  Status set_and_flush(std::string_view key, nlohmann::json value);

  // Writes `contents` to a new file beside the store ("<stem>.unreadable-<n>.json")
  // so that data which is about to be replaced is not lost. Returns its path.
  Result<std::filesystem::path> keep_aside(std::string_view contents) const;

  // Stops every write of the file for the rest of the run, because it holds
  // data that could not be kept aside. The values in memory stay in use.
  void hold_writes(std::string reason);
  bool writes_held() const;

 private:
  // What this process changed since the file was last written: created a key
  // it did not find, replaced a whole value, changed some members of an object
  // value, or removed the key. A creation yields to a value that another
  // process created meanwhile: both rest on nothing, and the other one was
  // written first. A value set after a removal replaces whatever the file holds.
  struct Change {
    bool created = false;
    bool whole = false;
    bool removed = false;
    std::set<std::string, std::less<>> members;
  };
  using Changes = std::map<std::string, Change, std::less<>>;

  KeyValueStore(std::filesystem::path path, std::shared_ptr<Clock> clock);
  // Records what setting `key` from `old` (null: absent) to `value` changed.
  static void note_change(Change& change, const nlohmann::json* old, const nlohmann::json& value);
  // `target` (the file's values) with the changed keys and members of `values` on top.
  static void apply_changes(nlohmann::json& target, const nlohmann::json& values, const Changes& changes);
  static void merge_changes(Changes& into, Changes&& from);
  void schedule_write();
  Result<platform::FileLock> lock_file() const;
  // The file's values. With `may_move_aside` (the caller holds the lock) an
  // unreadable file is moved aside and counts as empty; without, it counts as
  // empty and stays. An error when the file cannot be read, or cannot be moved
  // aside: then it must not be written over.
  Result<nlohmann::json> read_file(bool may_move_aside);
  Result<std::filesystem::path> place_backup(const std::function<Status(const std::filesystem::path&)>& create) const;
  // With the lock held and `file_values` just read: puts this process's
  // changes on top of the file's values, makes that the values in memory and,
  // when `write` and anything changed, writes it.
  Status sync_locked(const nlohmann::json& file_values, bool write);
  // flush() with write_mutex_ held.
  Status flush_locked();

  const std::filesystem::path path_;
  const std::filesystem::path lock_path_;
  const std::shared_ptr<Clock> clock_;
  // Lock order: transaction_mutex_, write_mutex_, the file lock, mutex_.
  std::mutex transaction_mutex_;
  std::mutex write_mutex_;  // one write of the file at a time in this process
  mutable std::mutex mutex_;  // guards the fields below
  std::unique_ptr<nlohmann::json> values_;
  Changes changes_;
  bool file_read_ = true;  // false while the file could not be opened since the start
  std::optional<std::string> held_;
  std::optional<Clock::TimerId> pending_write_;
  std::uint64_t generation_ = 0;
  // The file's bytes as this store last read or wrote them (empty: no file),
  // or none when it has not read the file yet; refresh() compares the file
  // with them, which no timestamp's granularity or reused file id can fool.
  std::optional<std::string> known_text_;
};

class KeyValueStore::Transaction {
 public:
  // Commits when commit() has not been called.
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Writes this process's changes to the file and releases the locks. When the
  // file could not be locked, read or written, the changes stay in memory and
  // the delayed write tries again; the error is logged and returned.
  Status commit();
  // As commit(), except that when the changes cannot be written the values in
  // memory, and what is still to be written, are put back as they were when
  // the transaction began, before its locks are let go: for a caller that
  // reports the failure, so nothing goes on using a value the file never got.
  // What other threads set() meanwhile without a transaction is undone too;
  // a store whose writers all use transactions loses nothing of theirs.
  Status commit_or_undo();

 private:
  friend class KeyValueStore;
  explicit Transaction(KeyValueStore& store);
  // Locks and reads the file and brings the values in memory up to date with
  // it; why that failed, if it did.
  std::optional<std::string> begin();
  Status finish(bool undo_on_failure);

  KeyValueStore& store_;
  std::unique_lock<std::mutex> local_;
  std::unique_lock<std::mutex> writer_;
  std::optional<platform::FileLock> file_lock_;
  std::unique_ptr<nlohmann::json> file_values_;  // the file as read under the lock
  std::optional<std::string> failure_;           // why the file could not be locked or read
  // The values in memory and the changes still to be written when it began.
  std::unique_ptr<nlohmann::json> values_before_;
  Changes changes_before_;
  bool done_ = false;
};

// Open stores by path: the first open of a path reads the file, later opens
// share that store. Lock order: registry, then a store's own locks.
class StoreRegistry {
 public:
  explicit StoreRegistry(std::shared_ptr<Clock> clock = system_clock()) : clock_(std::move(clock)) {}
  std::shared_ptr<KeyValueStore> open(const std::filesystem::path& path);
  // Stores opened from now on schedule their delayed writes on `clock`.
  void set_clock(std::shared_ptr<Clock> clock);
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
