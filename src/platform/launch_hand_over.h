// A second launch's command line and working folder as they travel to the
// running instance, whatever carries them (a Unix-domain socket, a named
// pipe): an 8-byte header (a 4-byte magic, the payload's length as 32 bits
// little-endian), then the argument count, each argument and the working
// folder (UTF-8), each length-prefixed the same way. The running instance
// answers one byte once it has taken the launch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace murmex::platform {

// The largest handed-over launch; a bigger message is dropped unread.
inline constexpr std::size_t kMaxHandOverBytes = 1 << 20;
inline constexpr std::size_t kHandOverHeaderSize = 8;
// The running instance's answer once it has taken a launch.
inline constexpr unsigned char kHandOverTaken = 1;

std::string encode_hand_over(const std::vector<std::string>& args, const std::filesystem::path& working_dir);

// The payload length the first kHandOverHeaderSize bytes announce; the
// reason to drop the connection when they are no launch message or announce
// more than kMaxHandOverBytes.
Result<std::uint32_t> read_hand_over_header(std::string_view header);

struct HandOver {
  std::vector<std::string> args;
  std::filesystem::path working_dir;
};
// The payload after the header; none when it is malformed.
std::optional<HandOver> decode_hand_over_payload(std::string_view payload);

}  // namespace murmex::platform
