#include "shell/page_calls.h"

#include <nlohmann/json.hpp>

#include "common/log.h"
#include "platform/page_navigation.h"

namespace murmex::shell {

namespace {
constexpr const char* kPageCallsLogTarget = "murmex_app_lib::bridge";
}  // namespace

PageCalls::PageCalls(std::shared_ptr<const AppHandle> app, const bridge::CommandTable& commands,
                     bridge::CommandAccessTable access, std::shared_ptr<const bridge::PluginCommandTable> plugins)
    : bridge_(std::move(app), commands, std::move(access), nullptr, std::move(plugins)) {}

void PageCalls::handle(platform::PageCallRequest request, platform::PageReply reply) const {
  bridge::ReplyHandle handle(request.command, [reply = std::move(reply)](bridge::ReplyBody body) {
    // An error is one text; the page receives it as a JSON string.
    reply(body.ok, body.ok ? std::move(body.text) : nlohmann::json(body.text).dump());
  });
  bridge::PageCall call;
  call.name = std::move(request.command);
  if (request.raw_body) {
    call.arguments = bridge::Arguments::from_bytes(std::move(request.body));
  } else {
    auto parsed = bridge::Arguments::parse(request.body.empty() ? std::string_view("{}") : request.body);
    if (!parsed) {
      handle.error(parsed.error());
      return;
    }
    call.arguments = std::move(parsed).value();
  }
  call.window = {std::move(request.window), std::move(request.webview)};
  // Whatever the document says of itself, it is one of the program's pages
  // only when its web view shows one; the bridge refuses every command to
  // anything else.
  if (platform::is_own_page_address(request.origin_url)) {
    call.origin = bridge::PageOrigin::own_page();
  } else {
    LOG_WARN(kPageCallsLogTarget, "refusing {} from window {}: the calling document ({}) is not one of the program's pages",
             call.name, call.window.window, platform::address_for_log(request.origin_url));
    call.origin = bridge::PageOrigin::remote(std::move(request.origin_url));
  }
  bridge_.invoke(std::move(call), std::move(handle));
}

platform::PageCallHandler PageCalls::handler(std::shared_ptr<const PageCalls> calls) {
  return [calls = std::move(calls)](platform::PageCallRequest request, platform::PageReply reply) {
    calls->handle(std::move(request), std::move(reply));
  };
}

}  // namespace murmex::shell
