#include "app_context/kv_store.h"

#include <cstdlib>
#include <system_error>

#include <nlohmann/json.hpp>

#include "common/json_value.h"
#include "common/log.h"
#include "common/utf8_path.h"
#include "platform/atomic_file.h"
#include "platform/files.h"

namespace murmex {
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {
constexpr const char* kStoreLogTarget = "murmex_app_lib::store";

fs::path folder_of(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

std::string dump(const Json& values) {
  return values.dump(2, ' ', false, Json::error_handler_t::replace) + '\n';
}

}  // namespace

// ---- changes -------------------------------------------------------------------

void KeyValueStore::note_change(Change& change, const Json* old, const Json& value) {
  if (change.whole) return;
  if (!old) {
    change.created = true;
    return;
  }
  if (!old->is_object() || !value.is_object()) {
    change.whole = true;
    return;
  }
  for (const auto& [member, before] : old->items()) {
    auto now = value.find(member);
    if (now == value.end() || *now != before) change.members.insert(member);
  }
  for (const auto& [member, _] : value.items()) {
    if (!old->contains(member)) change.members.insert(member);
  }
}

void KeyValueStore::apply_changes(Json& target, const Json& values, const Changes& changes) {
  for (const auto& [key, change] : changes) {
    auto mine = values.find(key);
    if (mine == values.end()) {
      if (change.removed) target.erase(key);
      continue;
    }
    auto theirs = target.find(key);
    if (change.whole || theirs == target.end()) {
      target[key] = *mine;
      continue;
    }
    // The file has a value of its own. A creation of ours yields to it; what
    // we changed after (or instead of) creating is put on top.
    if (change.members.empty()) continue;
    if (!theirs->is_object() || !mine->is_object()) {
      target[key] = *mine;
      continue;
    }
    for (const auto& member : change.members) {
      auto value = mine->find(member);
      if (value == mine->end()) theirs->erase(member);
      else (*theirs)[member] = *value;
    }
  }
}

void KeyValueStore::merge_changes(Changes& into, Changes&& from) {
  // `into` holds the changes made after the ones of `from`.
  for (auto& [key, change] : from) {
    auto [slot, fresh] = into.try_emplace(key);
    auto& target = slot->second;
    if (fresh) {
      target = std::move(change);
      continue;
    }
    if (target.removed || target.whole) continue;  // the later change decides the whole value
    if (change.removed) {
      // Set again after a removal the file has not seen: replace what it holds.
      target = Change{};
      target.whole = true;
      continue;
    }
    target.created = target.created || change.created;
    target.whole = target.whole || change.whole;
    target.members.merge(change.members);
  }
}

// ---- loading -------------------------------------------------------------------

KeyValueStore::KeyValueStore(fs::path path, std::shared_ptr<Clock> clock)
    : path_(std::move(path)),
      lock_path_(lock_path_for(path_)),
      clock_(std::move(clock)),
      values_(std::make_unique<Json>(Json::object())) {}

KeyValueStore::~KeyValueStore() {
  if (pending_write_) clock_->cancel(*pending_write_);
}

fs::path KeyValueStore::lock_path_for(const fs::path& path) {
  return folder_of(path) / path_from_utf8("." + utf8_path(path.filename()) + ".lock");
}

std::shared_ptr<KeyValueStore> KeyValueStore::load(const fs::path& path, std::shared_ptr<Clock> clock) {
  std::shared_ptr<KeyValueStore> store(new KeyValueStore(path, std::move(clock)));
  // Without a folder there is no file and nothing left behind; creating the
  // folder waits for the first write.
  std::optional<platform::FileLock> lock;
  std::error_code ec;
  if (fs::is_directory(folder_of(path), ec)) {
    auto acquired = platform::FileLock::acquire(store->lock_path_);
    if (acquired) {
      lock = std::move(acquired).value();
      // No process writes the file without the lock, so a temporary file of
      // a write is abandoned once we hold it.
      auto removed = platform::remove_abandoned_temporaries(path);
      if (!removed)
        LOG_WARN(kStoreLogTarget, "Could not clear abandoned writes of {}: {}", utf8_path(path), removed.error());
      else if (*removed > 0)
        LOG_INFO(kStoreLogTarget, "Removed {} abandoned temporary file(s) of {}", *removed, utf8_path(path));
    } else {
      // A folder we may not write to: the file can still be read.
      LOG_DEBUG(kStoreLogTarget, "Reading {} without its lock: {}", utf8_path(path), acquired.error());
    }
  }
  auto values = store->read_file(lock.has_value());
  if (values) {
    *store->values_ = std::move(values).value();
  } else if (!store->writes_held()) {
    store->file_read_ = false;
    LOG_ERROR(kStoreLogTarget,
              "Cannot read {} ({}); starting without its values, and it is not written over until it can be read",
              utf8_path(path), values.error());
  }
  return store;
}

Result<Json> KeyValueStore::read_file(bool may_move_aside) {
  auto bytes = platform::read_outside_file(path_, kMaxFileSize);
  std::string problem;
  const auto known = [&](std::string text) {
    std::lock_guard lock(mutex_);
    known_text_ = std::move(text);
  };
  if (bytes) {
    auto parsed = json::parse_text(bytes.value()).value_or(Json(Json::value_t::discarded));
    if (parsed.is_object()) {
      known(bytes.value());
      return parsed;
    }
    if (bytes.value().empty()) {
      known({});
      return Json::object();  // nothing in it to lose
    }
    problem = parsed.is_discarded() ? "not JSON" : "not a JSON object";
  } else if (bytes.kind() == platform::FileError::Kind::NotFound) {
    known({});
    return Json::object();
  } else if (bytes.kind() == platform::FileError::Kind::TooLarge) {
    problem = bytes.error().message;
  } else {
    return Error{bytes.error().message};
  }

  // Unreadable: it will be replaced by the next write, so move it out of the way first.
  if (!may_move_aside) return Json::object();
  auto kept = place_backup([&](const fs::path& backup) { return platform::rename_without_replacing(path_, backup); });
  if (kept) {
    LOG_WARN(kStoreLogTarget, "Store file {} is unreadable ({}); kept it as {}", utf8_path(path_), problem,
             kept->string());
    return Json::object();
  }
  hold_writes(fmt::format("it is unreadable ({}) and could not be kept aside ({})", problem, kept.error()));
  LOG_ERROR(kStoreLogTarget,
            "Store file {} is unreadable ({}) and could not be kept aside ({}); running on the values in memory, "
            "without writing it",
            utf8_path(path_), problem, kept.error());
  return make_error("{} could not be kept aside: {}", utf8_path(path_), kept.error());
}

Result<fs::path> KeyValueStore::place_backup(const std::function<Status(const fs::path&)>& create) const {
  const fs::path folder = folder_of(path_);
  const auto stamp = std::chrono::duration_cast<std::chrono::seconds>(clock_->wall_now().time_since_epoch()).count();
  for (int attempt = 0; attempt < 1000; ++attempt) {
    fs::path candidate =
        folder / (attempt == 0 ? fmt::format("{}.unreadable-{}.json", utf8_path(path_.stem()), stamp)
                               : fmt::format("{}.unreadable-{}-{}.json", utf8_path(path_.stem()), stamp, attempt));
    std::error_code ec;
    if (fs::exists(candidate, ec) || fs::is_symlink(candidate, ec)) continue;
    auto created = create(candidate);
    if (created) return candidate;
    if (fs::exists(candidate, ec)) continue;  // taken meanwhile
    return std::move(created).take_error();
  }
  return make_error("no free backup name beside {}", utf8_path(path_));
}

Result<fs::path> KeyValueStore::keep_aside(std::string_view contents) const {
  return place_backup([&](const fs::path& backup) { return platform::write_new_file(backup, contents); });
}

// ---- values --------------------------------------------------------------------

std::optional<Json> KeyValueStore::get(std::string_view key) const { return get_with_generation(key).first; }

std::pair<std::optional<Json>, std::uint64_t> KeyValueStore::get_with_generation(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = values_->find(key);
  if (it == values_->end()) return {std::nullopt, generation_};
  return {*it, generation_};
}

std::uint64_t KeyValueStore::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

void KeyValueStore::set(std::string_view key, Json value) {
  std::lock_guard lock(mutex_);
  auto old = values_->find(key);
  auto& change = changes_[std::string(key)];
  if (change.removed) {
    change = Change{};
    change.whole = true;
  } else {
    note_change(change, old == values_->end() ? nullptr : &*old, value);
  }
  (*values_)[std::string(key)] = std::move(value);
  ++generation_;
  schedule_write();
}

bool KeyValueStore::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto it = values_->find(key);
  if (it == values_->end()) return false;
  values_->erase(it);
  ++generation_;
  auto& change = changes_[std::string(key)];
  change = Change{};
  change.removed = true;
  schedule_write();
  return true;
}

void KeyValueStore::clear() {
  std::lock_guard lock(mutex_);
  if (values_->empty()) return;
  for (const auto& [key, _] : values_->items()) {
    auto& change = changes_[key];
    change = Change{};
    change.removed = true;
  }
  *values_ = Json::object();
  ++generation_;
  schedule_write();
}

Json KeyValueStore::snapshot() const {
  std::lock_guard lock(mutex_);
  return *values_;
}

Status KeyValueStore::refresh() {
  {
    auto bytes = platform::read_outside_file(path_, kMaxFileSize);
    // The file is replaced whole (a rename), so this reads one version of it.
    std::optional<std::string> now;
    if (bytes) now = std::move(bytes).value();
    else if (bytes.kind() == platform::FileError::Kind::NotFound) now = std::string();
    std::lock_guard lock(mutex_);
    if (now && known_text_ && *now == *known_text_) return {};
    // A held store said why when it stopped; asking the file again changes nothing.
    if (held_) return make_error("{} is not read again this run: {}", path_.string(), *held_);
  }
  std::lock_guard writer(write_mutex_);
  auto lock = lock_file();
  if (!lock) return std::move(lock).take_error();
  auto file_values = read_file(/*may_move_aside=*/true);
  if (!file_values) return make_error("cannot read {}: {}", path_.string(), file_values.error());
  return sync_locked(*file_values, /*write=*/false);
}

Status KeyValueStore::reload() {
  std::lock_guard writer(write_mutex_);
  auto lock = lock_file();
  if (!lock) return std::move(lock).take_error();
  auto file_values = read_file(/*may_move_aside=*/true);
  if (!file_values) return make_error("cannot read {}: {}", utf8_path(path_), file_values.error());
  std::lock_guard values_lock(mutex_);
  *values_ = std::move(file_values).value();
  ++generation_;
  changes_.clear();
  file_read_ = true;
  return {};
}

void KeyValueStore::hold_writes(std::string reason) {
  std::lock_guard lock(mutex_);
  if (!held_) held_ = std::move(reason);
}

bool KeyValueStore::writes_held() const {
  std::lock_guard lock(mutex_);
  return held_.has_value();
}

// ---- writing -------------------------------------------------------------------

void KeyValueStore::schedule_write() {
  // Each change restarts the wait, so a burst of changes gives one write.
  if (pending_write_) clock_->cancel(*pending_write_);
  std::weak_ptr<KeyValueStore> weak = weak_from_this();
  pending_write_ = clock_->schedule(kWriteDelay, [weak] {
    auto self = weak.lock();
    if (!self) return;
    // A held store said so when it stopped writing.
    if (auto status = self->flush(); !status && !self->writes_held())
      LOG_WARN(kStoreLogTarget, "Could not write {}: {}", utf8_path(self->path_), status.error());
  });
}

Result<platform::FileLock> KeyValueStore::lock_file() const {
  if (auto folder = platform::create_private_folders(folder_of(path_)); !folder) return std::move(folder).take_error();
  return platform::FileLock::acquire(lock_path_);
}

Status KeyValueStore::flush() {
  std::lock_guard writer(write_mutex_);
  return flush_locked();
}

Status KeyValueStore::flush_locked() {
  {
    std::lock_guard lock(mutex_);
    if (changes_.empty()) return {};
    if (held_) return make_error("{} is not written this run: {}", utf8_path(path_), *held_);
  }
  auto lock = lock_file();
  if (!lock) return std::move(lock).take_error();
  auto file_values = read_file(/*may_move_aside=*/true);
  if (!file_values) {
    return make_error("cannot read it ({}); it is not written over until it can be read", file_values.error());
  }
  return sync_locked(*file_values, /*write=*/true);
}

Status KeyValueStore::set_and_flush(std::string_view key, Json value) {
  std::lock_guard writer(write_mutex_);
  std::unique_ptr<Json> value_before;
  std::optional<Change> change_before;
  {
    std::lock_guard lock(mutex_);
    if (auto it = values_->find(key); it != values_->end()) value_before = std::make_unique<Json>(*it);
    if (auto it = changes_.find(key); it != changes_.end()) change_before = it->second;
  }
  set(key, std::move(value));
  Status status = flush_locked();
  if (status) return status;
  std::lock_guard lock(mutex_);
  if (value_before) (*values_)[std::string(key)] = std::move(*value_before);
  else values_->erase(std::string(key));
  ++generation_;
  if (change_before) changes_[std::string(key)] = std::move(*change_before);
  else changes_.erase(std::string(key));
  return status;
}

Status KeyValueStore::sync_locked(const Json& file_values, bool write) {
  std::string text;
  Changes in_flight;
  {
    std::lock_guard lock(mutex_);
    if (!file_read_) {
      // The file could not be read at the start, so what was set since rests
      // on nothing: the file's own values win.
      file_read_ = true;
      *values_ = file_values;
      ++generation_;
      changes_.clear();
      LOG_WARN(kStoreLogTarget, "Store file {} can be read now; its values replace the ones used since the start",
               utf8_path(path_));
      return {};
    }
    Json merged = file_values;
    apply_changes(merged, *values_, changes_);
    // Most syncs find only this process's own values.
    if (merged != *values_) {
      *values_ = std::move(merged);
      ++generation_;
    }
    if (!write || changes_.empty()) return {};
    if (held_) return make_error("{} is not written this run: {}", utf8_path(path_), *held_);
    in_flight = std::move(changes_);
    changes_.clear();
    text = dump(*values_);
  }
  auto status = platform::write_file_atomically(path_, text);
  std::lock_guard lock(mutex_);
  if (!status) merge_changes(changes_, std::move(in_flight));
  else known_text_ = std::move(text);
  return status;
}

// ---- transactions --------------------------------------------------------------

KeyValueStore::Transaction KeyValueStore::transaction() { return Transaction(*this); }

KeyValueStore::Transaction::Transaction(KeyValueStore& store)
    : store_(store), local_(store.transaction_mutex_), writer_(store.write_mutex_) {
  failure_ = begin();
  std::lock_guard lock(store_.mutex_);
  values_before_ = std::make_unique<Json>(*store_.values_);
  changes_before_ = store_.changes_;
}

std::optional<std::string> KeyValueStore::Transaction::begin() {
  {
    std::lock_guard lock(store_.mutex_);
    if (store_.held_) return fmt::format("{} is not written this run: {}", utf8_path(store_.path_), *store_.held_);
  }
  auto lock = store_.lock_file();
  if (!lock) return lock.error();
  file_lock_ = std::move(lock).value();
  auto file_values = store_.read_file(/*may_move_aside=*/true);
  if (!file_values) {
    return fmt::format("cannot read it ({}); it is not written over until it can be read", file_values.error());
  }
  file_values_ = std::make_unique<Json>(std::move(file_values).value());
  (void)store_.sync_locked(*file_values_, /*write=*/false);
  return std::nullopt;
}

KeyValueStore::Transaction::~Transaction() {
  if (!done_) (void)commit();
}

Status KeyValueStore::Transaction::commit() { return finish(/*undo_on_failure=*/false); }

Status KeyValueStore::Transaction::commit_or_undo() { return finish(/*undo_on_failure=*/true); }

Status KeyValueStore::Transaction::finish(bool undo_on_failure) {
  if (done_) return {};
  done_ = true;
  Status status = file_values_ ? store_.sync_locked(*file_values_, /*write=*/true) : Status(Error{*failure_});
  if (!status && undo_on_failure) {
    std::lock_guard lock(store_.mutex_);
    *store_.values_ = std::move(*values_before_);
    ++store_.generation_;
    store_.changes_ = std::move(changes_before_);
  }
  file_lock_.reset();
  writer_.unlock();
  local_.unlock();
  // Unless undone, the changes stay in memory, and the delayed write that set() started tries again.
  if (!status && !store_.writes_held())
    LOG_WARN(kStoreLogTarget, "Could not write {}: {}", utf8_path(store_.path_), status.error());
  return status;
}

// ---- registry ------------------------------------------------------------------

std::shared_ptr<KeyValueStore> StoreRegistry::open(const fs::path& path) {
  const fs::path key = path.lexically_normal();
  std::lock_guard lock(mutex_);
  auto& slot = stores_[key];
  if (!slot) slot = KeyValueStore::load(key, clock_);
  return slot;
}

void StoreRegistry::set_clock(std::shared_ptr<Clock> clock) {
  std::lock_guard lock(mutex_);
  clock_ = std::move(clock);
}

void StoreRegistry::flush_all() {
  std::vector<std::shared_ptr<KeyValueStore>> stores;
  {
    std::lock_guard lock(mutex_);
    for (auto& [_, store] : stores_) stores.push_back(store);
  }
  for (auto& store : stores) {
    if (auto status = store->flush(); !status && !store->writes_held())
      LOG_WARN(kStoreLogTarget, "Could not write {}: {}", utf8_path(store->path()), status.error());
  }
}

void StoreRegistry::close(const fs::path& path) {
  std::shared_ptr<KeyValueStore> store;
  {
    std::lock_guard lock(mutex_);
    auto it = stores_.find(path.lexically_normal());
    if (it == stores_.end()) return;
    store = std::move(it->second);
    stores_.erase(it);
  }
  (void)store->flush();
}

StoreRegistry& store_registry() {
  static StoreRegistry* registry = [] {
    auto* r = new StoreRegistry();  // never destroyed: stores are flushed at exit instead
    std::atexit([] { store_registry().flush_all(); });
    return r;
  }();
  return *registry;
}

}  // namespace murmex
