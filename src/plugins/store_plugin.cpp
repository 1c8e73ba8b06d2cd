// "plugin:store|...": key-value store files of the pages' own, in a folder of
// their own below the application data folder ("page_stores"). The program's
// files are not among them: the pages change settings through the settings
// commands, which check every value, and the databases, recordings and models
// are no page's to read or replace. A store moves aside a file it cannot read
// and writes over the file it holds, so it may hold only a file of that folder
// that is its own: a plain file, never a link to somewhere else.
#include <system_error>

#include "app_context/kv_store.h"
#include "common/ascii.h"
#include "common/unicode.h"
#include "common/utf8_path.h"
#include "plugins/plugin_groups.h"
#include "plugins/plugin_support.h"
#include "plugins/resource_table.h"
#include "plugins/scope.h"
#include "settings/settings_service.h"

namespace murmex::plugins {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kPageStoresFolder = "page_stores";

struct OpenStore final : PluginResource {
  std::shared_ptr<KeyValueStore> store;
};

// One of the program's own files of the data folder, by name (in any case, as
// Windows matches names): the settings store, and the databases with the files
// SQLite keeps beside them ("history.db-wal").
bool programs_own(std::string_view name) {
  const auto lower = ascii::to_lower(name);
  if (lower == ascii::to_lower(settings::kStoreFileName)) return true;
  const auto db = lower.rfind(".db");
  return db != std::string::npos && (db + 3 == lower.size() || lower[db + 3] == '-');
}

// A plain file name for a store: no folder, no way up, no drive or stream
// (':'), no name Windows would shorten (a trailing dot or space), and not
// hidden (the stores' lock and temporary files begin with a dot).
bool plain_store_name(std::string_view name) {
  if (name.empty() || name.front() == '.' || name.back() == '.' || name.back() == ' ') return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':') return false;
  return true;
}

// The file of the store a page names: a .json file of the pages' stores folder.
Result<fs::path> store_path(const PluginCall& call) {
  auto name = string_arg(call, "path");
  if (!name) return std::move(name).take_error();
  if (!plain_store_name(*name) || fs::path(*name).has_parent_path() || fs::path(*name).is_absolute())
    return make_error("forbidden store path: {}", *name);
  if (programs_own(*name)) return make_error("the store {} is the program's own", *name);
  if (!ascii::to_lower(*name).ends_with(".json")) return make_error("a page's store is a .json file: {}", *name);
  auto data = base_directory(call.app, "AppData");
  if (!data) return std::move(data).take_error();
  const fs::path folder = *data / kPageStoresFolder;
  const fs::path file = folder / *name;
  std::error_code ec;
  const auto folder_kind = fs::symlink_status(folder, ec).type();
  if (folder_kind != fs::file_type::not_found && folder_kind != fs::file_type::directory)
    return make_error("the pages' store folder is not a plain folder: {}",
                      unicode::decode_utf8_lossy(utf8_path(folder)));
  const auto file_kind = fs::symlink_status(file, ec).type();
  if (file_kind != fs::file_type::not_found && file_kind != fs::file_type::regular)
    return make_error("the store {} is not a plain file of the pages' stores", *name);
  return file;
}

Result<std::shared_ptr<KeyValueStore>> store_arg(const PluginCall& call, const ResourceTable& resources) {
  auto id = u64_arg(call, "rid");
  if (!id) return std::move(id).take_error();
  auto open = resources.get<OpenStore>(*id);
  if (!open) return std::move(open).take_error();
  return (*open)->store;
}

}  // namespace

void add_store_commands(bridge::PluginCommandTable& table, std::shared_ptr<ResourceTable> resources) {
  auto add = [&table](std::string_view command, PluginHandler handler) {
    add_command(table, "store", command, std::move(handler), RunOn::Blocking);
  };
  add("load", [resources](const PluginCall& call) -> PluginReply {
    auto path = store_path(call);
    if (!path) return std::move(path).take_error();
    auto open = std::make_shared<OpenStore>();
    open->store = call.app.stores().open(*path);
    auto id = resources->add(open);
    if (!id) return std::move(id).take_error();
    return json(*id);
  });
  // The number of a store this page set loaded already, or null.
  add("get_store", [resources](const PluginCall& call) -> PluginReply {
    auto path = store_path(call);
    if (!path) return std::move(path).take_error();
    std::lock_guard lock(resources->mutex);
    for (const auto& [id, resource] : resources->open)
      if (auto open = std::dynamic_pointer_cast<OpenStore>(resource); open && open->store->path() == *path) return json(id);
    return json(nullptr);
  });
  // [value, found]
  add("get", [resources](const PluginCall& call) -> PluginReply {
    auto store = store_arg(call, *resources);
    if (!store) return std::move(store).take_error();
    auto key = string_arg(call, "key");
    if (!key) return std::move(key).take_error();
    auto value = (*store)->get(*key);
    return json::array({value ? *value : json(nullptr), value.has_value()});
  });
  add("has", [resources](const PluginCall& call) -> PluginReply {
    auto store = store_arg(call, *resources);
    if (!store) return std::move(store).take_error();
    auto key = string_arg(call, "key");
    if (!key) return std::move(key).take_error();
    return json((*store)->get(*key).has_value());
  });
  add("set", [resources](const PluginCall& call) -> PluginReply {
    auto store = store_arg(call, *resources);
    if (!store) return std::move(store).take_error();
    auto key = string_arg(call, "key");
    if (!key) return std::move(key).take_error();
    (*store)->set(*key, member(call.args, "value"));
    return json(nullptr);
  });
  add("save", [resources](const PluginCall& call) -> PluginReply {
    auto store = store_arg(call, *resources);
    if (!store) return std::move(store).take_error();
    if (auto saved = (*store)->flush(); !saved) return std::move(saved).take_error();
    return json(nullptr);
  });
  add("delete", [resources](const PluginCall& call) -> PluginReply {
    auto store = store_arg(call, *resources);
    if (!store) return std::move(store).take_error();
    auto key = string_arg(call, "key");
    if (!key) return std::move(key).take_error();
    return json((*store)->remove(*key));
  });
  // A page's store is loaded without defaults, so resetting it empties it.
  for (auto command : {"clear", "reset"})
    add(command, [resources](const PluginCall& call) -> PluginReply {
      auto store = store_arg(call, *resources);
      if (!store) return std::move(store).take_error();
      (*store)->clear();
      return json(nullptr);
    });
  add("reload", [resources](const PluginCall& call) -> PluginReply {
    auto store = store_arg(call, *resources);
    if (!store) return std::move(store).take_error();
    if (auto read = (*store)->reload(); !read) return std::move(read).take_error();
    return json(nullptr);
  });
  using Listing = std::function<json(const json& contents)>;
  auto listing = [resources](Listing list) -> PluginHandler {
    return [resources, list = std::move(list)](const PluginCall& call) -> PluginReply {
      auto store = store_arg(call, *resources);
      if (!store) return std::move(store).take_error();
      return list((*store)->snapshot());
    };
  };
  add("length", listing([](const json& contents) { return json(contents.size()); }));
  add("keys", listing([](const json& contents) {
        json out = json::array();
        for (const auto& [key, _] : contents.items()) out.push_back(key);
        return out;
      }));
  add("values", listing([](const json& contents) {
        json out = json::array();
        for (const auto& [_, value] : contents.items()) out.push_back(value);
        return out;
      }));
  add("entries", listing([](const json& contents) {
        json out = json::array();
        for (const auto& [key, value] : contents.items()) out.push_back(json::array({key, value}));
        return out;
      }));
}

}  // namespace murmex::plugins
