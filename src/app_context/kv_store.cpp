#include "app_context/kv_store.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "common/log.h"
#include "platform/atomic_file.h"

namespace murmex {
namespace fs = std::filesystem;

namespace {
constexpr const char* kTarget = "murmex_app_lib::store";
}  // namespace

using platform::write_file_atomically;

KeyValueStore::KeyValueStore(fs::path path, std::shared_ptr<Clock> clock)
    : path_(std::move(path)), clock_(std::move(clock)), values_(std::make_unique<nlohmann::json>(nlohmann::json::object())) {}

KeyValueStore::~KeyValueStore() {
  if (pending_write_) clock_->cancel(*pending_write_);
}

std::shared_ptr<KeyValueStore> KeyValueStore::load(const fs::path& path, std::shared_ptr<Clock> clock) {
  std::shared_ptr<KeyValueStore> store(new KeyValueStore(path, std::move(clock)));
  std::ifstream in(path, std::ios::binary);
  if (!in) return store;  // no file yet: an empty store
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string bytes = buffer.str();
  auto parsed = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_object()) {
    *store->values_ = std::move(parsed);
    return store;
  }
  // The file will be replaced by the next write: keep what it held first.
  if (!bytes.empty()) {
    auto kept = store->keep_aside(bytes);
    if (kept) LOG_WARN(kTarget, "Store file {} is unreadable; kept it as {}", path.string(), kept->string());
    else LOG_WARN(kTarget, "Store file {} is unreadable and could not be kept aside: {}", path.string(), kept.error());
  }
  return store;
}

std::optional<nlohmann::json> KeyValueStore::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = values_->find(key);
  if (it == values_->end()) return std::nullopt;
  return *it;
}

void KeyValueStore::set(std::string_view key, nlohmann::json value) {
  std::lock_guard lock(mutex_);
  (*values_)[std::string(key)] = std::move(value);
  ++generation_;
  schedule_write();
}

void KeyValueStore::schedule_write() {
  // Each change restarts the wait, so a burst of changes gives one write.
  if (pending_write_) clock_->cancel(*pending_write_);
  std::weak_ptr<KeyValueStore> weak = weak_from_this();
  pending_write_ = clock_->schedule(kWriteDelay, [weak] {
    if (auto self = weak.lock()) {
      if (auto status = self->flush(); !status)
        LOG_WARN(kTarget, "Could not write {}: {}", self->path_.string(), status.error());
    }
  });
}

Status KeyValueStore::flush() {
  std::lock_guard write_lock(write_mutex_);
  std::string text;
  std::uint64_t generation;
  {
    std::lock_guard lock(mutex_);
    if (generation_ == written_generation_) return {};
    generation = generation_;
    text = values_->dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  text += '\n';
  if (auto status = write_file_atomically(path_, text); !status) return status;
  std::lock_guard lock(mutex_);
  written_generation_ = generation;
  return {};
}

Result<fs::path> KeyValueStore::keep_aside(std::string_view contents) const {
  const fs::path folder = path_.has_parent_path() ? path_.parent_path() : fs::path(".");
  const auto stamp = std::chrono::duration_cast<std::chrono::seconds>(clock_->wall_now().time_since_epoch()).count();
  for (int attempt = 0; attempt < 1000; ++attempt) {
    fs::path candidate = folder / (attempt == 0 ? fmt::format("{}.unreadable-{}.json", path_.stem().string(), stamp)
                                                : fmt::format("{}.unreadable-{}-{}.json", path_.stem().string(), stamp, attempt));
    std::error_code ec;
    if (fs::exists(candidate, ec)) continue;
    if (auto status = write_file_atomically(candidate, contents); !status) return std::move(status).take_error();
    return candidate;
  }
  return make_error("no free backup name beside {}", path_.string());
}

std::shared_ptr<KeyValueStore> StoreRegistry::open(const fs::path& path) {
  const fs::path key = path.lexically_normal();
  std::lock_guard lock(mutex_);
  auto& slot = stores_[key];
  if (!slot) slot = KeyValueStore::load(key, clock_);
  return slot;
}

void StoreRegistry::flush_all() {
  std::vector<std::shared_ptr<KeyValueStore>> stores;
  {
    std::lock_guard lock(mutex_);
    for (auto& [_, store] : stores_) stores.push_back(store);
  }
  for (auto& store : stores) {
    if (auto status = store->flush(); !status)
      LOG_WARN(kTarget, "Could not write {}: {}", store->path().string(), status.error());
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
