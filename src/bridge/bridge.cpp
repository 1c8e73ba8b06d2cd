#include "bridge/bridge.h"

#include <fmt/core.h>

#include "common/log.h"

namespace murmex::bridge {
namespace {
constexpr const char* kLogTarget = "murmex_app_lib::bridge";
}  // namespace

std::string not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

Bridge::Bridge(std::shared_ptr<const AppHandle> app, const CommandTable& commands, CommandAccessTable access,
               Runtime* runtime)
    : app_(std::move(app)), commands_(commands), access_(std::move(access)), runtime_(runtime) {}

void Bridge::invoke(PageCall call, ReplyHandle reply) const {
  // Which page asked for what, never with what: arguments may carry patient text.
  LOG_DEBUG(kLogTarget, "page call {} from window {}", call.name, call.window.window);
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
  if (plugin) {
    // The shell's plugin commands are served by the shell itself; this
    // bridge serves none of them.
    reply.error(not_found_text(call.name));
    return;
  }
  CommandInvocation invocation{std::move(call.name), std::move(call.arguments), std::move(call.window), app_, runtime_,
                               std::move(granted), std::move(reply)};
  if (!commands_.dispatch_command(std::move(invocation))) invocation.reply.error(not_found_text(invocation.name));
}

}  // namespace murmex::bridge
