// The settings service: the only road to the stored settings record. Reads
// repair, migrate and complete the stored record and store the result back;
// writes replace it whole.
#pragma once

#include <functional>
#include <string_view>

#include "common/result.h"
#include "settings/app_settings.h"
#include "app_context/app_handle.h"

namespace murmex::settings {

inline constexpr const char* kStoreFileName = "settings_store.json";
inline constexpr const char* kSettingsKey = "settings";

// A fresh, complete, current record. Never fails for the caller: a store that
// cannot be opened is fatal ("Failed to initialize store").
AppSettings get_settings(const AppHandle& app);

// Stores the record whole and writes the file before it returns. Members of
// the record that another process changed in the file meanwhile, and this
// record leaves as they were read, keep the other process's values. When the
// file cannot be written, the stored record stays as it was, in memory too,
// and the error says why.
Status write_settings(const AppHandle& app, AppSettings settings);

// Reads the record, lets `change` edit it and stores it, all in one transaction
// of the store (serialised with every other one, in this process and in other
// processes that use the same file, and written before it ends), so concurrent
// writers never lose each other's changes. Returns the stored record; when the
// file cannot be written, the error, and the stored record stays as it was, in
// memory too: no reader is handed a value the file never got.
Result<AppSettings> update_settings(const AppHandle& app, const std::function<void(AppSettings&)>& change);

// As update_settings, for a setter that needs no more than whether the change
// was stored.
Status save_settings(const AppHandle& app, const std::function<void(AppSettings&)>& change);

// As update_settings, for a change that may refuse: when `change` fails, the
// record is not stored and its error is returned.
Result<AppSettings> try_update_settings(const AppHandle& app, const std::function<Status(AppSettings&)>& change);

// As get_settings, and in addition every default binding is present.
AppSettings load_or_create_app_settings(const AppHandle& app);

// A copy of the stored binding with that id (byte-exact match).
Result<ShortcutBinding> get_stored_binding(const AppHandle& app, std::string_view id);

// The stored bindings map, read fresh through get_settings.
BindingMap lookup_binding_settings(const AppHandle& app);
ShortcutBinding clone_shortcut_binding(const ShortcutBinding& binding);

// Where the settings store file lives for this run.
Result<std::filesystem::path> settings_store_path(const AppHandle& app);

}  // namespace murmex::settings
