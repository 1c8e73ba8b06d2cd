#include "platform/page_relay.h"

#include <fmt/format.h>

namespace murmex::platform {

Status PageRelay::send_to_channel(std::string_view window, std::uint64_t channel, std::string payload_json) {
  return send_numbered(window, channel, false, payload_json);
}

Status PageRelay::end_channel(std::string_view window, std::uint64_t channel) {
  return send_numbered(window, channel, true, {});
}

Status PageRelay::send_numbered(std::string_view window, std::uint64_t channel, bool end, std::string_view payload_json) {
  std::lock_guard lock(channels_mutex_);
  auto key = std::pair(std::string(window), channel);
  auto at = next_index_.try_emplace(std::move(key), 0).first;
  const std::uint64_t index = at->second++;
  std::string frame = end ? fmt::format(R"({{"index":{},"end":true}})", index)
                          : fmt::format(R"({{"index":{},"message":{}}})", index, payload_json);
  if (end) next_index_.erase(at);
  return relay(channel_event(channel), EventTarget::window(std::string(window)), std::move(frame));
}

std::string channel_event(std::uint64_t channel) { return std::string(kChannelPrefix) + std::to_string(channel); }

bool is_channel_event(std::string_view event) { return event.starts_with(kChannelPrefix); }

}  // namespace murmex::platform
