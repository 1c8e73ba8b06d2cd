#include "bridge/in_process.h"

namespace murmex::bridge {

std::pair<ReplyHandle, ReplyReceiver<ReplyBody>> reply_channel(std::string command) {
  auto [sender, receiver] = oneshot<ReplyBody>();
  // The deliver function must be copyable; the one-shot sender is not.
  ReplyHandle reply(std::move(command), [sender = std::make_shared<ReplySender<ReplyBody>>(std::move(sender))](ReplyBody body) {
    sender->send(std::move(body));
  });
  return {std::move(reply), std::move(receiver)};
}

ReplyReceiver<ReplyBody> InProcessTransport::call(PageCall page_call) const {
  auto [reply, receiver] = reply_channel(page_call.name);
  bridge_.invoke(std::move(page_call), std::move(reply));
  return std::move(receiver);
}

ReplyReceiver<ReplyBody> InProcessTransport::call(std::string name, std::string_view arguments_json, std::string window) const {
  auto arguments = Arguments::parse(arguments_json);
  if (!arguments) {
    auto [sender, receiver] = oneshot<ReplyBody>();
    sender.send(ReplyBody::failure(arguments.error()));
    return std::move(receiver);
  }
  return call(PageCall{std::move(name), std::move(arguments).value(), CallingWindow{window, window}, PageOrigin::own_page()});
}

ReplyBody InProcessTransport::call_and_wait(std::string name, std::string_view arguments_json, std::string window) const {
  auto reply = call(std::move(name), arguments_json, std::move(window)).recv();
  // The reply handle always answers, so an empty receive cannot happen.
  return reply ? std::move(*reply) : ReplyBody::failure("no reply");
}

}  // namespace murmex::bridge
