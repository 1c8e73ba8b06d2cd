// "plugin:path|...": path texts taken apart and put together, and the folders
// the pages may name. Nothing here touches the disk.
#include "common/unicode.h"
#include "common/utf8_path.h"
#include "plugins/plugin_groups.h"
#include "plugins/plugin_support.h"
#include "plugins/scope.h"

namespace murmex::plugins {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

json path_json(const fs::path& path) { return unicode::decode_utf8_lossy(utf8_path(path)); }

Result<fs::path> path_arg(const PluginCall& call) {
  auto text = string_arg(call, "path");
  if (!text) return std::move(text).take_error();
  return fs::path(*text);
}

Result<fs::path> joined(const PluginCall& call) {
  const auto& paths = member(call.args, "paths");
  if (!paths.is_array()) return make_error("invalid args `paths` for command `{}`: expected a list of paths", call.key);
  fs::path out;
  for (const auto& part : paths) {
    if (!part.is_string()) return make_error("invalid args `paths` for command `{}`: expected a list of paths", call.key);
    out /= fs::path(part.get<std::string>());
  }
  return out;
}

// Lexically normal, "." for nothing, without a trailing separator.
fs::path normal(const fs::path& path) {
  auto out = path.lexically_normal();
  if (out.empty()) return ".";
  if (!out.has_filename() && out.has_parent_path() && out != out.root_path()) out = out.parent_path();
  return out;
}

using PathFunction = std::function<PluginReply(const PluginCall&, const fs::path&)>;

PluginHandler on_path(PathFunction function) {
  return [function = std::move(function)](const PluginCall& call) -> PluginReply {
    auto path = path_arg(call);
    if (!path) return std::move(path).take_error();
    return function(call, *path);
  };
}

}  // namespace

void add_path_commands(bridge::PluginCommandTable& table) {
  add_command(table, "path", "basename", on_path([](const PluginCall& call, const fs::path& path) -> PluginReply {
    auto name = normal(path).filename();
    if (name.empty() || name == "." || name == "..") return make_error("path {} has no file name", path_json(path).get<std::string>());
    auto ext = optional_string_arg(call, "ext");
    if (!ext) return std::move(ext).take_error();
    auto text = unicode::decode_utf8_lossy(utf8_path(name));
    if (ext->has_value() && text.size() > (*ext)->size() && text.ends_with(**ext)) text.resize(text.size() - (*ext)->size());
    return json(text);
  }));
  add_command(table, "path", "dirname", on_path([](const PluginCall&, const fs::path& path) -> PluginReply {
    auto parent = normal(path).parent_path();
    if (parent.empty()) return make_error("path {} has no parent", path_json(path).get<std::string>());
    return path_json(parent);
  }));
  add_command(table, "path", "extname", on_path([](const PluginCall&, const fs::path& path) -> PluginReply {
    auto extension = normal(path).extension();
    if (extension.empty()) return make_error("path {} has no extension", path_json(path).get<std::string>());
    return json(unicode::decode_utf8_lossy(utf8_path(extension).substr(1)));
  }));
  add_command(table, "path", "is_absolute", on_path([](const PluginCall&, const fs::path& path) -> PluginReply {
    return json(path.is_absolute());
  }));
  add_command(table, "path", "normalize", on_path([](const PluginCall&, const fs::path& path) -> PluginReply {
    return path_json(normal(path));
  }));
  add_command(table, "path", "join", [](const PluginCall& call) -> PluginReply {
    auto path = joined(call);
    if (!path) return std::move(path).take_error();
    return path_json(normal(*path));
  });
  // Without a working folder of the pages' own, only an absolute result resolves.
  add_command(table, "path", "resolve", [](const PluginCall& call) -> PluginReply {
    auto path = joined(call);
    if (!path) return std::move(path).take_error();
    if (!path->is_absolute()) return make_error("cannot resolve the relative path {}", path_json(*path).get<std::string>());
    return path_json(normal(*path));
  });
  add_command(table, "path", "resolve_directory", [](const PluginCall& call) -> PluginReply {
    auto name = string_arg(call, "directory");
    if (!name) return std::move(name).take_error();
    auto folder = base_directory(call.app, *name);
    if (!folder) return std::move(folder).take_error();
    auto inside = optional_string_arg(call, "path");
    if (!inside) return std::move(inside).take_error();
    if (!inside->has_value()) return path_json(*folder);
    fs::path relative(**inside);
    if (relative.is_absolute() || relative.has_root_name()) return make_error("path {} is not relative", **inside);
    return path_json(normal(*folder / relative));
  });
}

}  // namespace murmex::plugins
