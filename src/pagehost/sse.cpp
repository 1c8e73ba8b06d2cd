#include "pagehost/sse.h"

namespace murmex::pagehost {

std::string sse_frame(std::string_view name, std::string_view payload) {
  if (name.find_first_of("\r\n") != std::string_view::npos) return ": dropped an event with a line break in its name\n\n";
  std::string frame = "event: ";
  frame += name;
  frame += '\n';
  std::size_t start = 0;
  while (true) {
    const std::size_t end = payload.find_first_of("\r\n", start);
    frame += "data: ";
    frame += payload.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    frame += '\n';
    if (end == std::string_view::npos) break;
    start = end + 1;
    if (payload[end] == '\r' && start < payload.size() && payload[start] == '\n') ++start;
  }
  frame += '\n';
  return frame;
}

}  // namespace murmex::pagehost
