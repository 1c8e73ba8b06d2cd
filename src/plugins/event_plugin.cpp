// "plugin:event|...": pages listening for events, and events pages send each
// other. The program's own events reach the pages through the event sink and
// each page hands them to its own listeners; a listen call checks the request
// and gives the listener its number. Events a page
// sends go through the page relay, under names of the pages' own: a page
// cannot send one of the program's events (a forged "review-text" would put
// any text into the review card, a forged channel message a change to a
// watched file).
#include <atomic>

#include "platform/events.h"
#include "platform/page_relay.h"
#include "plugins/plugin_groups.h"
#include "plugins/plugin_support.h"

namespace murmex::plugins {
namespace {

using nlohmann::json;

// Letters, digits, '-', '/', ':' and '_', as the shell accepts event names.
bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
              c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

Result<std::string> event_arg(const PluginCall& call) {
  auto name = string_arg(call, "event");
  if (!name) return name;
  if (!valid_event_name(*name))
    return make_error("invalid event name `{}`: only letters, digits, '-', '/', ':' and '_' are allowed", *name);
  return name;
}

// The program's events and the names its messages to the pages' channels
// travel under.
bool programs_own_event(std::string_view name) {
  for (auto event : platform::PageEvents::kAll)
    if (event == name) return true;
  return platform::is_channel_event(name);
}

// {"kind": "Any"} or {"kind": "AnyLabel" | "Window" | "Webview" | "WebviewWindow", "label": ...}.
Result<platform::EventTarget> target_arg(const PluginCall& call) {
  const auto& target = member(call.args, "target");
  if (target.is_null()) return platform::EventTarget::all_windows();
  if (target.is_string()) return platform::EventTarget::window(target.get<std::string>());
  const auto& kind = member(target, "kind");
  if (kind == "Any") return platform::EventTarget::all_windows();
  const auto& label = member(target, "label");
  if ((kind == "AnyLabel" || kind == "Window" || kind == "Webview" || kind == "WebviewWindow") && label.is_string())
    return platform::EventTarget::window(label.get<std::string>());
  return make_error("invalid args `target` for command `{}`: expected an event target", call.key);
}

PluginReply send(const PluginCall& call, const platform::EventTarget& target) {
  auto name = event_arg(call);
  if (!name) return std::move(name).take_error();
  if (programs_own_event(*name)) return make_error("event {} is the program's own; a page cannot send it", *name);
  const auto& payload = member(call.args, "payload");
  if (auto sent = call.app.platform().page_relay->relay(*name, target, payload.dump()); !sent)
    return std::move(sent).take_error();
  return json(nullptr);
}

}  // namespace

void add_event_commands(bridge::PluginCommandTable& table) {
  // The page keeps its listeners and picks the events it receives; the number
  // only has to be unique in the run.
  auto last_id = std::make_shared<std::atomic<std::uint64_t>>(0);
  add_command(table, "event", "listen", [last_id](const PluginCall& call) -> PluginReply {
    auto name = event_arg(call);
    if (!name) return std::move(name).take_error();
    if (auto target = target_arg(call); !target) return std::move(target).take_error();
    return json(++*last_id);
  });
  add_command(table, "event", "unlisten", [](const PluginCall& call) -> PluginReply {
    auto name = event_arg(call);
    if (!name) return std::move(name).take_error();
    if (auto id = u64_arg(call, "eventId"); !id) return std::move(id).take_error();
    return json(nullptr);
  });
  add_command(table, "event", "emit", [](const PluginCall& call) { return send(call, platform::EventTarget::all_windows()); });
  add_command(table, "event", "emit_to", [](const PluginCall& call) -> PluginReply {
    auto target = target_arg(call);
    if (!target) return std::move(target).take_error();
    return send(call, *target);
  });
}

}  // namespace murmex::plugins
