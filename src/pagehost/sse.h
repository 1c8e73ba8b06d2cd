// Server-Sent Events framing of one event.
#pragma once

#include <string>
#include <string_view>

namespace murmex::pagehost {

// "event: {name}\ndata: {line}\n...\n\n", one data line per payload line. A
// name that would break the framing (a line break) is not sent: the frame is
// a comment instead.
std::string sse_frame(std::string_view name, std::string_view payload);

}  // namespace murmex::pagehost
