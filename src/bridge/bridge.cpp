#include "bridge/bridge.h"

#include <fmt/core.h>

#include "common/log.h"

namespace murmex::bridge {
namespace {
constexpr const char* kCommandBridgeLogTarget = "murmex_app_lib::bridge";
}  // namespace

std::string not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

Status PluginCommandTable::add(std::string key, PluginCommand command) {
  if (!key.starts_with(kPluginPrefix)) return make_error("plugin command {} lacks the plugin prefix", key);
  if (!command) return make_error("plugin command {} has no implementation", key);
  auto [row, added] = rows_.try_emplace(std::move(key), std::move(command));
  if (!added) return make_error("plugin command {} is in the plugin table twice", row->first);
  return {};
}

bool PluginCommandTable::dispatch(CommandInvocation&& invocation) const {
  auto row = rows_.find(invocation.name);
  if (row == rows_.end()) return false;
  row->second(std::move(invocation));
  return true;
}

std::vector<std::string> PluginCommandTable::keys() const {
  std::vector<std::string> keys;
  keys.reserve(rows_.size());
  for (const auto& [key, command] : rows_) keys.push_back(key);
  return keys;
}

Bridge::Bridge(std::shared_ptr<const AppHandle> app, const CommandTable& commands, CommandAccessTable access,
               Runtime* runtime, std::shared_ptr<const PluginCommandTable> plugins)
    : app_(std::move(app)),
      commands_(commands),
      access_(std::move(access)),
      runtime_(runtime),
      plugins_(std::move(plugins)) {}

void Bridge::invoke(PageCall call, ReplyHandle reply) const {
  // Which page asked for what, never with what: arguments may carry patient text.
  LOG_DEBUG(kCommandBridgeLogTarget, "page call {} from window {}", call.name, call.window.window);
  const bool plugin = call.name.starts_with(kPluginPrefix);
  std::vector<AccessEntry> granted;
  if (plugin || access_.check_own_commands || !call.origin.local) {
    auto entries = resolve_access(access_, call.name, call.window.window, call.window.webview, call.origin);
    if (!entries) {
      reply.error(entries.error());
      return;
    }
    granted = std::move(entries).value();
  }
  // A name nothing serves is not found, from any of the program's own pages
  // (a foreign page was refused above, and learns nothing of which names exist).
  if (!plugin && access_.own_commands && commands_.find(call.name)) {
    if (auto allowed = check_own_command(*access_.own_commands, call.name, call.window.window); !allowed) {
      reply.error(allowed.error());
      return;
    }
  }
  CommandInvocation invocation{std::move(call.name), std::move(call.arguments), std::move(call.window), app_, runtime_,
                               std::move(granted), std::move(reply)};
  if (plugin) {
    if (!plugins_ || !plugins_->dispatch(std::move(invocation))) invocation.reply.error(not_found_text(invocation.name));
    return;
  }
  if (!commands_.dispatch_command(std::move(invocation))) invocation.reply.error(not_found_text(invocation.name));
}

}  // namespace murmex::bridge
