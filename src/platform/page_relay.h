// Events one page sends to the others ("open-section" from the recording
// overlay to the main window). Their names are the pages' own, unlike the
// program's events (events.h), so they travel on a channel of their own.
//
// The same way carries messages to a page's channels: a channel is a
// callback a page made and passed to a command, written in the command's
// arguments as "__CHANNEL__:<number>". Its messages travel as events of that
// same name to the page's window only, and the page script hands each one to
// the callback. Such names are reserved: no page may send an event by one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/events.h"

namespace murmex::platform {

class PageRelay {
 public:
  virtual ~PageRelay() = default;
  // `payload_json` is JSON text. Fails when the event could not be handed to
  // the windows.
  virtual Status relay(std::string_view event, const EventTarget& target, std::string payload_json) = 0;

  // Hands `payload_json` to channel `channel` of the page in window `window`.
  Status send_to_channel(std::string_view window, std::uint64_t channel, std::string payload_json);
};

inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// "__CHANNEL__:<channel>": the channel as a page writes it, and the event
// name its messages travel under.
std::string channel_event(std::uint64_t channel);
bool is_channel_event(std::string_view event);

}  // namespace murmex::platform
