// The global shortcut plugin: hotkeys the pages register for themselves.
#include <map>
#include <mutex>

#include "platform/global_shortcuts.h"
#include "platform/page_relay.h"
#include "plugins/plugin_groups.h"
#include "plugins/plugin_support.h"

namespace murmex::plugins {

using nlohmann::json;

namespace {

// The hotkeys the pages registered, each with the page channel its presses
// go to as {"shortcut", "id", "state": "Pressed" | "Released"}. A page may
// take back only what the pages registered: the program's own bindings stay
// with the shortcut settings.
class PageShortcuts {
 public:
  // {"shortcuts": [key strings], "handler": channel}: all of them or none.
  PluginReply add(const PluginCall& call) {
    auto texts = shortcut_list(call);
    if (!texts) return std::move(texts).take_error();
    auto channel = channel_arg(call, "handler");
    if (!channel) return std::move(channel).take_error();
    auto hotkeys = parse_all(*texts);
    if (!hotkeys) return std::move(hotkeys).take_error();
    auto& service = *call.app.platform().global_shortcuts;
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < hotkeys->size(); ++i) {
      const auto& hotkey = (*hotkeys)[i];
      auto press = [relay = call.app.platform().page_relay, window = call.window.window, channel = *channel,
                    text = (*texts)[i]](const platform::ShellHotkey& h, platform::ShortcutState state) {
        json message{{"shortcut", text},
                     {"id", h.id},
                     {"state", state == platform::ShortcutState::Pressed ? "Pressed" : "Released"}};
        (void)relay->send_to_channel(window, channel, message.dump());
      };
      if (auto registered = service.register_hotkey(hotkey, std::move(press)); !registered) {
        for (std::size_t j = 0; j < i; ++j) {
          (void)service.unregister_hotkey((*hotkeys)[j]);
          registered_.erase((*hotkeys)[j].id);
        }
        return std::move(registered).take_error();
      }
      registered_.emplace(hotkey.id, hotkey);
    }
    return json(nullptr);
  }

  // {"shortcuts": [key strings]}
  PluginReply remove(const PluginCall& call) {
    auto texts = shortcut_list(call);
    if (!texts) return std::move(texts).take_error();
    auto hotkeys = parse_all(*texts);
    if (!hotkeys) return std::move(hotkeys).take_error();
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < hotkeys->size(); ++i) {
      if (!registered_.contains((*hotkeys)[i].id)) return make_error("{} was not registered by a page", (*texts)[i]);
    }
    for (const auto& hotkey : *hotkeys) {
      registered_.erase(hotkey.id);
      if (auto gone = call.app.platform().global_shortcuts->unregister_hotkey(hotkey); !gone)
        return std::move(gone).take_error();
    }
    return json(nullptr);
  }

  PluginReply remove_all(const PluginCall& call) {
    std::lock_guard lock(mutex_);
    std::optional<Error> failed;
    for (const auto& [id, hotkey] : std::exchange(registered_, {})) {
      if (auto gone = call.app.platform().global_shortcuts->unregister_hotkey(hotkey); !gone && !failed)
        failed = std::move(gone).take_error();
    }
    if (failed) return std::move(*failed);
    return json(nullptr);
  }

 private:
  static Result<std::vector<std::string>> shortcut_list(const PluginCall& call) {
    const json& value = member(call.args, "shortcuts");
    if (value.is_null()) return make_error("command {} missing required key shortcuts", call.key);
    std::vector<std::string> out;
    if (value.is_string()) {
      out.push_back(value.get<std::string>());
      return out;
    }
    if (!value.is_array()) return make_error("invalid args `shortcuts` for command `{}`: expected a list of shortcuts", call.key);
    for (const auto& item : value) {
      if (!item.is_string())
        return make_error("invalid args `shortcuts` for command `{}`: expected a list of shortcuts", call.key);
      out.push_back(item.get<std::string>());
    }
    return out;
  }

  static Result<std::vector<platform::ShellHotkey>> parse_all(const std::vector<std::string>& texts) {
    std::vector<platform::ShellHotkey> out;
    for (const auto& text : texts) {
      auto hotkey = platform::parse_shell_hotkey(text);
      if (!hotkey) return std::move(hotkey).take_error();
      out.push_back(*hotkey);
    }
    return out;
  }

  std::mutex mutex_;
  std::map<std::uint32_t, platform::ShellHotkey> registered_;
};

}  // namespace

void add_global_shortcut_commands(bridge::PluginCommandTable& table) {
  // Whether the process holds the hotkey, whoever registered it.
  add_command(table, "global-shortcut", "is_registered", [](const PluginCall& call) -> PluginReply {
    auto text = string_arg(call, "shortcut");
    if (!text) return std::move(text).take_error();
    auto hotkey = platform::parse_shell_hotkey(*text);
    if (!hotkey) return std::move(hotkey).take_error();
    return json(call.app.platform().global_shortcuts->is_registered(*hotkey));
  });
  auto shortcuts = std::make_shared<PageShortcuts>();
  add_command(table, "global-shortcut", "register",
              [shortcuts](const PluginCall& call) -> PluginReply { return shortcuts->add(call); });
  add_command(table, "global-shortcut", "unregister",
              [shortcuts](const PluginCall& call) -> PluginReply { return shortcuts->remove(call); });
  add_command(table, "global-shortcut", "unregister_all",
              [shortcuts](const PluginCall& call) -> PluginReply { return shortcuts->remove_all(call); });
}

}  // namespace murmex::plugins
