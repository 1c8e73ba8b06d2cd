#include "bridge/command_table.h"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "common/log.h"
#include "common/runtime.h"
#include "common/thread.h"

namespace murmex::bridge {

std::string state_not_managed_text(std::string_view key, std::string_view command) {
  return fmt::format("state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command",
                     key, command);
}

namespace binding {

Result<const nlohmann::json*> find_argument(const CommandInvocation& invocation, std::string_view key, bool optional) {
  const auto& args = invocation.arguments;
  if (args.is_bytes()) return invalid_args(key, invocation.name, bytes_payload_detail(invocation.name, key));
  if (const std::string* repeated = args.repeated_key(key)) return invalid_args(key, invocation.name, *repeated);
  const nlohmann::json* object = args.value();
  const nlohmann::json* value = nullptr;
  if (object && object->is_object()) {
    auto it = object->find(key);
    if (it != object->end()) value = &*it;
  }
  if (!value) {
    if (optional) return static_cast<const nlohmann::json*>(nullptr);
    return invalid_args(key, invocation.name, missing_key_detail(invocation.name, key));
  }
  if (optional && value->is_null()) return static_cast<const nlohmann::json*>(nullptr);
  return value;
}

void reply_ok(CommandInvocation& invocation, std::string json) { invocation.reply.ok(std::move(json)); }

void reply_error(CommandInvocation& invocation, std::string message) { invocation.reply.error(std::move(message)); }

void reply_state_missing(CommandInvocation& invocation, std::string_view key) {
  reply_error(invocation, state_not_managed_text(key, invocation.name));
}

void reply_thrown(CommandInvocation& invocation) {
  // A command that throws is contained here: the page gets the text as the
  // rejection instead of a call that never ends.
  std::string what = describe_current_exception();
  LOG_ERROR("murmex::bridge", "command {} failed: {}", invocation.name, what);
  reply_error(invocation, fmt::format("command {} failed: {}", invocation.name, what));
}

void spawn(CommandInvocation&& invocation, void (*run)(CommandInvocation&&)) {
  Runtime& rt = invocation.runtime ? *invocation.runtime : invocation.app->runtime();
  (void)rt.spawn_blocking([invocation = std::move(invocation), run]() mutable { run(std::move(invocation)); });
}

}  // namespace binding

}  // namespace murmex::bridge
