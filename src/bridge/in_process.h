// The in-process transport: pages simulated by the caller, for tests and the
// benchmark. Calls run on the calling thread (the event loop of a desktop
// shell), and each returns a receiver for its one reply.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "bridge/bridge.h"
#include "common/channel.h"

namespace murmex::bridge {

// A reply handle whose one answer arrives at the returned receiver, for a
// transport that waits for the answer on a thread of its own.
std::pair<ReplyHandle, ReplyReceiver<ReplyBody>> reply_channel(std::string command);

class InProcessTransport {
 public:
  explicit InProcessTransport(const Bridge& bridge) : bridge_(bridge) {}

  // A call with JSON argument text from an own page of window `window`. Text
  // that is not valid JSON is answered with the parse error.
  ReplyReceiver<ReplyBody> call(std::string name, std::string_view arguments_json, std::string window = "main") const;
  ReplyReceiver<ReplyBody> call(PageCall call) const;
  // The same, waiting for the reply.
  ReplyBody call_and_wait(std::string name, std::string_view arguments_json, std::string window = "main") const;

 private:
  const Bridge& bridge_;
};

}  // namespace murmex::bridge
