// What every plugin command shares: its call as a plain record, the reading
// of its JSON arguments, and the rows it adds to the plugin table.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_context/app_handle.h"
#include "bridge/bridge.h"

namespace murmex::plugins {

struct PluginCall {
  const AppHandle& app;
  const nlohmann::json& args;  // the arguments object; empty when the page sent none or no object
  const bridge::CallingWindow& window;
  const std::vector<bridge::AccessEntry>& entries;  // the grants that let the call through
  std::string_view key;
};

using PluginReply = Result<nlohmann::json>;
using PluginHandler = std::function<PluginReply(const PluginCall&)>;

// Where a command runs: on the calling thread (the shell's event loop), or,
// for one that waits on the user or the system (a dialog), on the runtime's
// blocking pool so the event loop carries on.
enum class RunOn { Caller, Blocking };

// Adds "plugin:<plugin>|<command>"; a repeated key is a programming error
// that stops the start-up.
void add_command(bridge::PluginCommandTable& table, std::string_view plugin, std::string_view command,
                 PluginHandler handler, RunOn run_on = RunOn::Caller);

// "{key} is not supported on this platform"
Error not_supported(std::string_view key);

// Argument readers: the camelCase key of the arguments object; a missing or
// mistyped value is an error naming the key and the command.
Result<std::string> string_arg(const PluginCall& call, std::string_view key);
Result<std::optional<std::string>> optional_string_arg(const PluginCall& call, std::string_view key);
Result<bool> bool_arg(const PluginCall& call, std::string_view key);
Result<std::uint64_t> u64_arg(const PluginCall& call, std::string_view key);
Result<std::int64_t> i64_arg(const PluginCall& call, std::string_view key);
// A channel of the page's (platform/page_relay.h): "__CHANNEL__:<number>", as
// a page's channel is written, or the number alone.
Result<std::uint64_t> channel_arg(const PluginCall& call, std::string_view key);
// The raw member; null when absent.
const nlohmann::json& member(const nlohmann::json& object, std::string_view key);

}  // namespace murmex::plugins
