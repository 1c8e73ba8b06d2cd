#include "settings/settings_service.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "brand/brand.h"
#include "common/fatal.h"
#include "common/log.h"
#include "common/utf8_path.h"
#include "settings/migrations.h"
#include "settings/portable.h"
#include "settings/settings_reader.h"
#include "settings/settings_writer.h"

namespace murmex::settings {
namespace {

constexpr const char* kSettingsLogTarget = "murmex_app_lib::settings";

std::shared_ptr<KeyValueStore> open_store(const AppHandle& app) {
  auto path = settings_store_path(app);
  if (!path) fatal(fmt::format("Failed to initialize store: {}", path.error()));
  return app.stores().open(*path);
}

void store_record(KeyValueStore& store, const AppHandle& app, const AppSettings& settings) {
  store.set(kSettingsKey, app_settings_to_json_value(settings, *app.platform().secrets));
}

// Before the defaults replace a record that cannot be read, keep it beside the
// store so the user's bindings, words and prompts can still be recovered. When
// that fails (a full disk), the record must not be written over: the store
// then keeps the defaults in memory only.
void keep_unreadable(KeyValueStore& store, const nlohmann::json& stored) {
  auto kept = store.keep_aside(stored.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
  if (kept) {
    LOG_WARN(kSettingsLogTarget, "Unreadable settings were kept as {}", kept->string());
    return;
  }
  store.hold_writes(fmt::format("its unreadable settings could not be kept aside ({})", kept.error()));
  LOG_ERROR(kSettingsLogTarget,
            "Unreadable settings could not be kept aside ({}); running on the default settings in memory, "
            "without writing {}",
            kept.error(), utf8_path(store.path()));
}

// A setter's answer when the file refused its change: the page puts its
// control back, and the user sees why.
Error not_saved(const std::string& why) { return make_error("Failed to save settings: {}", why); }

enum class Mode { Plain, Startup };

// The record as last decoded from one store, while the store's values are the
// ones it was decoded from: a read then costs a copy, not a decode (the
// hotkey handler and a dictation's stages read it many times between writes).
class DecodedRecords {
 public:
  std::optional<AppSettings> find(const KeyValueStore& store, const platform::SecretProtection* secrets) {
    std::lock_guard lock(mutex_);
    const std::uint64_t generation = store.generation();
    for (const Entry& entry : entries_) {
      if (entry.store.lock().get() == &store && entry.secrets == secrets && entry.generation == generation) {
        return *entry.settings;
      }
    }
    return std::nullopt;
  }

  void keep(KeyValueStore& store, const platform::SecretProtection* secrets, std::uint64_t generation,
            const AppSettings& settings) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& entry) {
      const auto held = entry.store.lock();
      return !held || (held.get() == &store && entry.secrets == secrets);
    });
    entries_.push_back(Entry{store.weak_from_this(), secrets, generation,
                             std::make_shared<const AppSettings>(settings)});
  }

 private:
  struct Entry {
    std::weak_ptr<KeyValueStore> store;
    const platform::SecretProtection* secrets;
    std::uint64_t generation;
    std::shared_ptr<const AppSettings> settings;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

// Never destroyed: a thread still reading the settings while the process
// exits must not find the records gone.
DecodedRecords& decoded_records() {
  static DecodedRecords* const records = new DecodedRecords;
  return *records;
}

// The read with its repair steps; the caller holds the store's transaction
// lock. `decoded_from` is the generation of the store's values the record was
// decoded from when no repair had to be stored, else nothing.
AppSettings read_locked(const AppHandle& app, KeyValueStore& store, Mode mode,
                        std::optional<std::uint64_t>* decoded_from = nullptr) {
  const auto& platform = app.platform();
  AppSettings settings;
  auto [stored, generation] = store.get_with_generation(kSettingsKey);
  const std::uint64_t generation_read = generation;
  if (!stored) {
    settings = get_default_settings(*platform.locale);
    store_record(store, app, settings);
  } else {
    auto read = app_settings_from_json_value(*stored, platform);
    if (!read) {
      // Every read says why, not only the start-up one: whichever read meets
      // the record first replaces it. The reason names fields, never values.
      LOG_WARN(kSettingsLogTarget, "Failed to parse settings: {}", read.log_error());
      keep_unreadable(store, *stored);
      settings = get_default_settings(*platform.locale);
      store_record(store, app, settings);
    } else {
      settings = std::move(read).value();
      bool changed = false;
      if (mode == Mode::Startup) {
        LOG_DEBUG(kSettingsLogTarget, "Found existing settings ({} bindings, schema v{})", settings.bindings.size(),
                  settings.settings_schema_version);
        auto defaults = get_default_settings(*platform.locale);
        changed = apply_settings_migrations(settings, *stored);
        for (auto& [id, binding] : defaults.bindings) {
          if (settings.bindings.contains(id)) continue;
          LOG_DEBUG(kSettingsLogTarget, "Adding missing binding: {}", id);
          settings.bindings.emplace(id, binding);
          changed = true;
        }
        if (changed) LOG_DEBUG(kSettingsLogTarget, "Settings updated with defaults/migrations");
      } else {
        changed = apply_settings_migrations(settings, *stored);
      }
      if (changed) store_record(store, app, settings);
    }
  }
  if (ensure_post_process_defaults(settings.post_process_providers, settings.post_process_api_keys,
                                   settings.post_process_models)) {
    store_record(store, app, settings);
  }
  if (decoded_from) {
    *decoded_from = std::nullopt;
    if (store.generation() == generation_read) *decoded_from = generation_read;
  }
  return settings;
}

}  // namespace

Result<std::filesystem::path> settings_store_path(const AppHandle& app) {
  if (auto portable = portable_data_dir()) return *portable / kStoreFileName;
  auto dir = app.platform().paths->app_data_dir(brand::brand().identifier);
  if (!dir) return std::move(dir).take_error();
  return *dir / kStoreFileName;
}

AppSettings get_settings(const AppHandle& app) {
  auto store = open_store(app);
  auto lock = store->local_transaction();
  // Another process (the headless command line) may have written the file:
  // its change moves the generation, so the decoded record below is not kept.
  if (auto fresh = store->refresh(); !fresh)
    LOG_DEBUG(kSettingsLogTarget, "Settings file not re-read: {}", fresh.error());
  const platform::SecretProtection* secrets = app.platform().secrets.get();
  if (auto decoded = decoded_records().find(*store, secrets)) return std::move(*decoded);
  std::optional<std::uint64_t> decoded_from;
  AppSettings settings = read_locked(app, *store, Mode::Plain, &decoded_from);
  if (decoded_from) decoded_records().keep(*store, secrets, *decoded_from, settings);
  return settings;
}

AppSettings load_or_create_app_settings(const AppHandle& app) {
  auto store = open_store(app);
  auto lock = store->local_transaction();
  return read_locked(app, *store, Mode::Startup);
}

Status write_settings(const AppHandle& app, AppSettings settings) {
  auto store = open_store(app);
  auto lock = store->local_transaction();
  auto written = store->set_and_flush(kSettingsKey, app_settings_to_json_value(settings, *app.platform().secrets));
  if (!written) return not_saved(written.error());
  return {};
}

Result<AppSettings> update_settings(const AppHandle& app, const std::function<void(AppSettings&)>& change) {
  return try_update_settings(app, [&](AppSettings& settings) {
    change(settings);
    return Status{};
  });
}

Status save_settings(const AppHandle& app, const std::function<void(AppSettings&)>& change) {
  if (auto stored = update_settings(app, change); !stored) return std::move(stored).take_error();
  return {};
}

Result<AppSettings> try_update_settings(const AppHandle& app, const std::function<Status(AppSettings&)>& change) {
  auto store = open_store(app);
  // Other processes (the headless command line) may change the file meanwhile:
  // the transaction reads it afresh under its lock and writes before letting go.
  auto transaction = store->transaction();
  AppSettings settings = read_locked(app, *store, Mode::Plain);
  if (auto changed = change(settings); !changed) return std::move(changed).take_error();
  store_record(*store, app, settings);
  if (auto committed = transaction.commit_or_undo(); !committed) return not_saved(committed.error());
  return settings;
}

BindingMap lookup_binding_settings(const AppHandle& app) { return get_settings(app).bindings; }

ShortcutBinding clone_shortcut_binding(const ShortcutBinding& binding) { return binding; }

Result<ShortcutBinding> get_stored_binding(const AppHandle& app, std::string_view id) {
  auto bindings = lookup_binding_settings(app);
  auto it = bindings.find(std::string(id));
  if (it == bindings.end()) return make_error("Binding with id '{}' not found", id);
  return clone_shortcut_binding(it->second);
}

}  // namespace murmex::settings
