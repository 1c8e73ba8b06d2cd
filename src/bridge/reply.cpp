#include "bridge/reply.h"

#include <fmt/core.h>

#include "common/log.h"

namespace murmex::bridge {

std::string dropped_reply_text(std::string_view command) {
  return fmt::format("command {} ended without a reply", command);
}

ReplyHandle::ReplyHandle(std::string command, Deliver deliver)
    : command_(std::move(command)), deliver_(std::make_unique<Deliver>(std::move(deliver))) {}

ReplyHandle& ReplyHandle::operator=(ReplyHandle&& other) noexcept {
  if (this != &other) {
    answer_dropped();
    command_ = std::move(other.command_);
    deliver_ = std::move(other.deliver_);
  }
  return *this;
}

ReplyHandle::~ReplyHandle() { answer_dropped(); }

void ReplyHandle::answer_dropped() {
  if (!deliver_) return;
  LOG_WARN("murmex::bridge", "command {} ended without a reply", command_);
  send(ReplyBody::failure(dropped_reply_text(command_)));
}

bool ReplyHandle::send(ReplyBody body) {
  if (!deliver_) return false;
  auto deliver = std::move(deliver_);
  try {
    (*deliver)(std::move(body));
  } catch (...) {
    // A transport that cannot hand the answer over (the page is gone) has
    // nobody left to tell; the call is answered as far as we are concerned.
    LOG_WARN("murmex::bridge", "reply to {} could not be delivered", command_);
  }
  return true;
}

}  // namespace murmex::bridge
