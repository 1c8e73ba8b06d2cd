// Events one page sends to the others ("open-section" from the recording
// overlay to the main window). Their names are the pages' own, unlike the
// program's events (events.h), so they travel on a channel of their own.
//
// The same way carries messages to a page's channels: a channel is a
// callback a page made and passed to a command, written in the command's
// arguments as "__CHANNEL__:<number>" (or the number alone). Its messages
// travel as events of that same name to the page's window only, each one
//
//   {"index": <n>, "message": <the message>}
//
// numbered from 0 per channel, and the channel's end as {"index": <n>, "end": true}
// after its last message. A page delivers them in index order whatever order
// they arrive in, and lets the callback go at the end. Such names are
// reserved: no page may send an event by one.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"
#include "platform/events.h"

namespace murmex::platform {

class PageRelay {
 public:
  virtual ~PageRelay() = default;
  // `payload_json` is JSON text. Fails when the event could not be handed to
  // the windows.
  virtual Status relay(std::string_view event, const EventTarget& target, std::string payload_json) = 0;

  // Hands `payload_json` (JSON text) to channel `channel` of the page in
  // window `window`, as that channel's next message. May be called from any
  // thread; the messages of one channel are numbered in the order of the calls.
  Status send_to_channel(std::string_view window, std::uint64_t channel, std::string payload_json);
  // Sends the channel's end marker, numbered after its last message, and
  // forgets the channel. A channel that was never sent to ends at 0.
  Status end_channel(std::string_view window, std::uint64_t channel);

 private:
  // With channels_mutex_ held throughout, so that the roads, which keep the
  // order they are handed things in, carry each channel's messages in index
  // order as well.
  Status send_numbered(std::string_view window, std::uint64_t channel, bool end, std::string_view payload_json);

  std::mutex channels_mutex_;
  // The index of each open channel's next message, by window and channel.
  std::map<std::pair<std::string, std::uint64_t>, std::uint64_t, std::less<>> next_index_;
};

inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// "__CHANNEL__:<channel>": the channel as a page writes it, and the event
// name its messages travel under.
std::string channel_event(std::uint64_t channel);
bool is_channel_event(std::string_view event);

}  // namespace murmex::platform
