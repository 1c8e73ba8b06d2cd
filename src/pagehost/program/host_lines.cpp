#include "pagehost/program/host_lines.h"

#include <algorithm>

namespace murmex::pagehost {

void HostLines::add(std::string head, Handler handler) {
  auto same = std::find_if(commands_.begin(), commands_.end(), [&](const Command& c) { return c.head == head; });
  if (same != commands_.end()) {
    same->handler = std::move(handler);
  } else {
    commands_.push_back({std::move(head), std::move(handler)});
  }
}

std::string HostLines::answer(std::string_view line) const {
  const Command* best = nullptr;
  for (const auto& command : commands_) {
    const std::string_view head = command.head;
    const bool matches =
        line == head || (line.starts_with(head) && line.size() > head.size() && line[head.size()] == ' ');
    if (matches && (!best || head.size() > best->head.size())) best = &command;
  }
  if (!best) return "error unknown command: " + std::string(line);
  const std::string_view argument =
      line.size() > best->head.size() ? line.substr(best->head.size() + 1) : std::string_view{};
  return best->handler(argument);
}

}  // namespace murmex::pagehost
