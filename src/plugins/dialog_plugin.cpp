// "plugin:dialog|...": message, confirmation, open-file and save-file
// boxes. Each waits for the user, so it runs off the event loop.
#include "platform/file_dialog.h"
#include "platform/message_dialog.h"
#include "plugins/plugin_groups.h"
#include "plugins/plugin_support.h"
#include "common/unicode.h"

namespace murmex::plugins {
namespace {

using nlohmann::json;

Result<platform::MessageBox> message_box(const PluginCall& call, std::string_view yes_key, std::string_view no_key) {
  platform::MessageBox box;
  auto message = string_arg(call, "message");
  if (!message) return std::move(message).take_error();
  box.message = std::move(message).value();
  auto title = optional_string_arg(call, "title");
  if (!title) return std::move(title).take_error();
  box.title = title->value_or("");
  auto kind = optional_string_arg(call, "kind");
  if (!kind) return std::move(kind).take_error();
  if (*kind == "warning")
    box.kind = platform::MessageKind::Warning;
  else if (*kind == "error")
    box.kind = platform::MessageKind::Error;
  else if (kind->has_value() && **kind != "info")
    return make_error("invalid args `kind` for command `{}`: expected info, warning or error", call.key);
  auto yes = optional_string_arg(call, yes_key);
  if (!yes) return std::move(yes).take_error();
  box.yes_label = std::move(yes).value();
  if (!no_key.empty()) {
    auto no = optional_string_arg(call, no_key);
    if (!no) return std::move(no).take_error();
    box.no_label = std::move(no).value();
  }
  return box;
}

PluginHandler confirm(std::string_view yes_key, std::string_view no_key) {
  return [yes_key, no_key](const PluginCall& call) -> PluginReply {
    auto box = message_box(call, yes_key, no_key);
    if (!box) return std::move(box).take_error();
    auto answer = call.app.platform().message_dialog->confirm(*box);
    if (!answer) return std::move(answer).take_error();
    return json(*answer);
  };
}

// "filters": a list of {"name", "extensions"}; none when absent.
Result<std::vector<platform::FileFilter>> filters_arg(const PluginCall& call, const json& options) {
  const auto& filters = member(options, "filters");
  std::vector<platform::FileFilter> out;
  if (filters.is_null()) return out;
  if (!filters.is_array()) return make_error("invalid args `options` for command `{}`: expected a list of filters", call.key);
  auto malformed = [&call] {
    return make_error("invalid args `options` for command `{}`: expected filters of a name and extensions", call.key);
  };
  for (const auto& filter : filters) {
    const auto& name = member(filter, "name");
    const auto& list = member(filter, "extensions");
    if (!name.is_string() || !list.is_array()) return malformed();
    platform::FileFilter& added = out.emplace_back(platform::FileFilter{name.get<std::string>(), {}});
    for (const auto& extension : list) {
      if (!extension.is_string()) return malformed();
      added.extensions.push_back(extension.get<std::string>());
    }
  }
  return out;
}

Result<std::shared_ptr<platform::FileDialog>> file_dialog(const PluginCall& call) {
  auto dialog = call.app.state().get<platform::FileDialog>();
  if (!dialog) return make_error("{}: no file dialog is available", call.key);
  return dialog;
}

Result<json> picked_path(const PluginCall& call, const std::optional<platform::PickedItem>& picked) {
  if (!picked) return json(nullptr);
  if (!picked->path) return make_error("{}: the picked item is not a local file", call.key);
  return json(unicode::decode_utf8_lossy(picked->path->string()));
}

std::string title_arg(const json& options) {
  const auto& title = member(options, "title");
  return title.is_string() ? title.get<std::string>() : std::string();
}

// The open-file box picks one file with one type filter; options it cannot
// honour are refused rather than quietly dropped.
PluginReply open_file(const PluginCall& call) {
  const auto& options = member(call.args, "options");
  if (member(options, "directory") == true) return make_error("{}: picking a folder is not supported on this platform", call.key);
  auto filters = filters_arg(call, options);
  if (!filters) return std::move(filters).take_error();
  if (filters->size() > 1) return make_error("{}: more than one file type filter is not supported on this platform", call.key);
  auto dialog = file_dialog(call);
  if (!dialog) return std::move(dialog).take_error();
  platform::FileFilter filter = filters->empty() ? platform::FileFilter{} : filters->front();
  auto path = picked_path(call, (*dialog)->pick_file(title_arg(options), filter.name, filter.extensions));
  if (!path) return std::move(path).take_error();
  if (member(options, "multiple") == true && !path->is_null()) return json::array({*path});
  return path;
}

// The save-file box names a file, existing or not; the reply is its path.
PluginReply save_file(const PluginCall& call) {
  const auto& options = member(call.args, "options");
  auto filters = filters_arg(call, options);
  if (!filters) return std::move(filters).take_error();
  const auto& suggested = member(options, "defaultPath");
  if (!suggested.is_null() && !suggested.is_string())
    return make_error("invalid args `options` for command `{}`: expected a text default path", call.key);
  auto dialog = file_dialog(call);
  if (!dialog) return std::move(dialog).take_error();
  std::filesystem::path start = suggested.is_string() ? std::filesystem::path(suggested.get<std::string>()) : std::filesystem::path();
  return picked_path(call, (*dialog)->pick_save_file(title_arg(options), *filters, start));
}

}  // namespace

void add_dialog_commands(bridge::PluginCommandTable& table) {
  add_command(table, "dialog", "ask", confirm("yesButtonLabel", "noButtonLabel"), RunOn::Blocking);
  add_command(table, "dialog", "confirm", confirm("okButtonLabel", "cancelButtonLabel"), RunOn::Blocking);
  add_command(table, "dialog", "message", [](const PluginCall& call) -> PluginReply {
    auto box = message_box(call, "okButtonLabel", "");
    if (!box) return std::move(box).take_error();
    if (auto shown = call.app.platform().message_dialog->show(*box); !shown) return std::move(shown).take_error();
    return json(nullptr);
  }, RunOn::Blocking);
  add_command(table, "dialog", "open", open_file, RunOn::Blocking);
  add_command(table, "dialog", "save", save_file, RunOn::Blocking);
}

}  // namespace murmex::plugins
