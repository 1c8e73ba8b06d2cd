// "plugin:store|...": key-value store files of the pages' own, in the
// application data folder. The program's settings store is not among them:
// the pages change settings through the settings commands, which check every
// value, and never read the stored record around them.
#include "app_context/kv_store.h"
#include "common/unicode.h"
#include "plugins/plugin_groups.h"
#include "plugins/plugin_support.h"
#include "plugins/resource_table.h"
#include "plugins/scope.h"
#include "settings/settings_service.h"

namespace murmex::plugins {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct OpenStore final : PluginResource {
  std::shared_ptr<KeyValueStore> store;
};

// A plain file name in the application data folder.
Result<fs::path> store_path(const PluginCall& call) {
  auto name = string_arg(call, "path");
  if (!name) return std::move(name).take_error();
  fs::path file(*name);
  if (name->empty() || file.has_parent_path() || file.is_absolute() || *name == "." || *name == ".." ||
      name->find_first_of("/\\") != std::string::npos)
    return make_error("forbidden store path: {}", *name);
  if (*name == settings::kStoreFileName) return make_error("the store {} is the program's own", *name);
  auto folder = base_directory(call.app, "AppData");
  if (!folder) return std::move(folder).take_error();
  return *folder / file;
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
