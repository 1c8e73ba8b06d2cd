#include "platform/launch_hand_over.h"

#include <cstring>

#include "common/utf8_path.h"

namespace murmex::platform {
namespace {

namespace fs = std::filesystem;

constexpr char kMagic[4] = {'M', 'X', 'S', 'I'};

void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

std::uint32_t get_u32(std::string_view bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
  return value;
}

// Reads one length-prefixed text from the front of `rest`.
std::optional<std::string> take_text(std::string_view& rest) {
  if (rest.size() < 4) return std::nullopt;
  std::uint32_t size = get_u32(rest);
  rest.remove_prefix(4);
  if (size > rest.size()) return std::nullopt;
  std::string text(rest.substr(0, size));
  rest.remove_prefix(size);
  return text;
}

}  // namespace

std::string encode_hand_over(const std::vector<std::string>& args, const fs::path& working_dir) {
  std::string payload;
  put_u32(payload, static_cast<std::uint32_t>(args.size()));
  for (const auto& arg : args) {
    put_u32(payload, static_cast<std::uint32_t>(arg.size()));
    payload += arg;
  }
  const std::string folder = utf8_path(working_dir);
  put_u32(payload, static_cast<std::uint32_t>(folder.size()));
  payload += folder;
  std::string message(kMagic, sizeof kMagic);
  put_u32(message, static_cast<std::uint32_t>(payload.size()));
  return message + payload;
}

Result<std::uint32_t> read_hand_over_header(std::string_view header) {
  if (header.size() < kHandOverHeaderSize || std::memcmp(header.data(), kMagic, sizeof kMagic) != 0)
    return Error{"not a launch message"};
  const std::uint32_t size = get_u32(header.substr(sizeof kMagic, 4));
  if (size > kMaxHandOverBytes) return make_error("{} bytes is more than the {} allowed", size, kMaxHandOverBytes);
  return size;
}

std::optional<HandOver> decode_hand_over_payload(std::string_view payload) {
  if (payload.size() < 4) return std::nullopt;
  std::uint32_t count = get_u32(payload);
  payload.remove_prefix(4);
  // Each argument takes at least its length prefix.
  if (count > payload.size() / 4) return std::nullopt;
  HandOver launch;
  launch.args.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    auto arg = take_text(payload);
    if (!arg) return std::nullopt;
    launch.args.push_back(std::move(*arg));
  }
  auto folder = take_text(payload);
  if (!folder || !payload.empty()) return std::nullopt;
  launch.working_dir = path_from_utf8(*folder);
  return launch;
}

}  // namespace murmex::platform
