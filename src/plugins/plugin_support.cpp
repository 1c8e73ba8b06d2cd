#include "plugins/plugin_support.h"

#include <charconv>

#include <fmt/core.h>

#include "common/fatal.h"
#include "common/log.h"
#include "common/runtime.h"
#include "common/thread.h"
#include "platform/page_relay.h"

namespace murmex::plugins {
namespace {

const nlohmann::json& empty_object() {
  static const nlohmann::json empty = nlohmann::json::object();
  return empty;
}

void run(const PluginHandler& handler, bridge::CommandInvocation& invocation) {
  const nlohmann::json* value = invocation.arguments.value();
  const nlohmann::json& args = value && value->is_object() ? *value : empty_object();
  PluginCall call{*invocation.app, args, invocation.window, invocation.access, invocation.name};
  try {
    auto reply = handler(call);
    if (reply)
      invocation.reply.ok(reply->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    else
      invocation.reply.error(reply.error());
  } catch (...) {
    // Contained here: the page gets the text instead of a call that never ends.
    std::string what = describe_current_exception();
    LOG_ERROR("murmex::plugins", "plugin command {} failed: {}", invocation.name, what);
    invocation.reply.error(fmt::format("command {} failed: {}", invocation.name, what));
  }
}

Error bad_argument(const PluginCall& call, std::string_view key, std::string_view expected) {
  return make_error("invalid args `{}` for command `{}`: expected {}", key, call.key, expected);
}

const nlohmann::json* find(const PluginCall& call, std::string_view key) {
  auto it = call.args.find(key);
  return it == call.args.end() ? nullptr : &*it;
}

}  // namespace

void add_command(bridge::PluginCommandTable& table, std::string_view plugin, std::string_view command,
                 PluginHandler handler, RunOn run_on) {
  auto key = fmt::format("{}{}|{}", bridge::kPluginPrefix, plugin, command);
  bridge::PluginCommand serve;
  if (run_on == RunOn::Caller) {
    serve = [handler](bridge::CommandInvocation&& invocation) { run(handler, invocation); };
  } else {
    serve = [handler](bridge::CommandInvocation&& invocation) {
      Runtime& runtime = invocation.runtime ? *invocation.runtime : invocation.app->runtime();
      // A task the runtime refuses drops the invocation, whose reply handle
      // then answers for it.
      (void)runtime.spawn_blocking(
          [handler, invocation = std::move(invocation)]() mutable { run(handler, invocation); });
    };
  }
  if (auto added = table.add(key, std::move(serve)); !added) fatal(added.error());
}

Error not_supported(std::string_view key) { return make_error("{} is not supported on this platform", key); }

Result<std::string> string_arg(const PluginCall& call, std::string_view key) {
  const auto* value = find(call, key);
  if (!value) return make_error("command {} missing required key {}", call.key, key);
  if (!value->is_string()) return bad_argument(call, key, "a string");
  return value->get<std::string>();
}

Result<std::optional<std::string>> optional_string_arg(const PluginCall& call, std::string_view key) {
  const auto* value = find(call, key);
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return bad_argument(call, key, "a string");
  return std::optional<std::string>(value->get<std::string>());
}

Result<bool> bool_arg(const PluginCall& call, std::string_view key) {
  const auto* value = find(call, key);
  if (!value) return make_error("command {} missing required key {}", call.key, key);
  if (!value->is_boolean()) return bad_argument(call, key, "a boolean");
  return value->get<bool>();
}

Result<std::uint64_t> u64_arg(const PluginCall& call, std::string_view key) {
  const auto* value = find(call, key);
  if (!value) return make_error("command {} missing required key {}", call.key, key);
  if (!value->is_number_unsigned()) return bad_argument(call, key, "a non-negative integer");
  return value->get<std::uint64_t>();
}

Result<std::int64_t> i64_arg(const PluginCall& call, std::string_view key) {
  const auto* value = find(call, key);
  if (!value) return make_error("command {} missing required key {}", call.key, key);
  if (!value->is_number_integer()) return bad_argument(call, key, "an integer");
  if (value->is_number_unsigned() && value->get<std::uint64_t>() > std::uint64_t(INT64_MAX))
    return bad_argument(call, key, "an integer");
  return value->get<std::int64_t>();
}

Result<std::uint64_t> channel_arg(const PluginCall& call, std::string_view key) {
  const auto* value = find(call, key);
  if (!value) return make_error("command {} missing required key {}", call.key, key);
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_string()) {
    std::string_view text = value->get_ref<const std::string&>();
    if (text.starts_with(platform::kChannelPrefix)) {
      text.remove_prefix(platform::kChannelPrefix.size());
      std::uint64_t channel = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), channel);
      if (error == std::errc() && end == text.data() + text.size()) return channel;
    }
  }
  return bad_argument(call, key, "a channel");
}

const nlohmann::json& member(const nlohmann::json& object, std::string_view key) {
  static const nlohmann::json null_value;
  if (!object.is_object()) return null_value;
  auto it = object.find(key);
  return it == object.end() ? null_value : *it;
}

}  // namespace murmex::plugins
