#include "platform/page_relay.h"

namespace murmex::platform {

Status PageRelay::send_to_channel(std::string_view window, std::uint64_t channel, std::string payload_json) {
  return relay(channel_event(channel), EventTarget::window(std::string(window)), std::move(payload_json));
}

std::string channel_event(std::uint64_t channel) { return std::string(kChannelPrefix) + std::to_string(channel); }

bool is_channel_event(std::string_view event) { return event.starts_with(kChannelPrefix); }

}  // namespace murmex::platform
