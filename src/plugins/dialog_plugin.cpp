// "plugin:dialog|...": message, confirmation and open-file boxes. Each waits
// for the user, so it runs off the event loop.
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

// The open-file box picks one file with one type filter; options it cannot
// honour are refused rather than quietly dropped.
PluginReply open_file(const PluginCall& call) {
  const auto& options = member(call.args, "options");
  if (member(options, "directory") == true) return make_error("{}: picking a folder is not supported on this platform", call.key);
  const auto& filters = member(options, "filters");
  std::string filter_name;
  std::vector<std::string> extensions;
  if (filters.is_array() && !filters.empty()) {
    if (filters.size() > 1) return make_error("{}: more than one file type filter is not supported on this platform", call.key);
    const auto& name = member(filters[0], "name");
    const auto& list = member(filters[0], "extensions");
    if (!name.is_string() || !list.is_array())
      return make_error("invalid args `options` for command `{}`: expected filters of a name and extensions", call.key);
    filter_name = name.get<std::string>();
    for (const auto& extension : list) {
      if (!extension.is_string())
        return make_error("invalid args `options` for command `{}`: expected filters of a name and extensions", call.key);
      extensions.push_back(extension.get<std::string>());
    }
  } else if (!filters.is_null() && !filters.is_array()) {
    return make_error("invalid args `options` for command `{}`: expected a list of filters", call.key);
  }
  const auto& title = member(options, "title");
  auto dialog = call.app.state().get<platform::FileDialog>();
  if (!dialog) return make_error("{}: no file dialog is available", call.key);
  auto picked = dialog->pick_file(title.is_string() ? title.get<std::string>() : std::string(), filter_name, extensions);
  if (!picked) return json(nullptr);
  if (!picked->path) return make_error("{}: the picked item is not a local file", call.key);
  json path = unicode::decode_utf8_lossy(picked->path->string());
  if (member(options, "multiple") == true) return json::array({path});
  return path;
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
  // There is no save-file box on this system's interface.
  add_command(table, "dialog", "save", [](const PluginCall& call) -> PluginReply { return not_supported(call.key); });
}

}  // namespace murmex::plugins
