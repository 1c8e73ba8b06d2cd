#include "platform/launch_hand_over.h"

#include <gtest/gtest.h>

#include "common/utf8_path.h"

namespace murmex::platform {
namespace {

// The working folder travels as UTF-8 on every system: a name outside the
// ANSI code page survives the trip on Windows as well.
TEST(LaunchHandOver, ALaunchComesBackWholeAndABadHeaderSaysWhy) {
  const std::vector<std::string> args{"prog", "", "mit Leerzeichen \xC3\xA4", "\xE4\xB8\xAD\xE6\x96\x87"};
  const auto folder = path_from_utf8("some folder/\xC3\xB6\xE6\x96\x87");
  const std::string message = encode_hand_over(args, folder);
  auto size = read_hand_over_header(message.substr(0, kHandOverHeaderSize));
  ASSERT_TRUE(size) << size.error();
  EXPECT_EQ(*size, message.size() - kHandOverHeaderSize);
  auto back = decode_hand_over_payload(std::string_view(message).substr(kHandOverHeaderSize));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->args, args);
  EXPECT_EQ(back->working_dir, folder);

  std::string oversized = message.substr(0, 4);
  oversized += std::string("\x01\x00\x10\x00", 4);  // one byte over the limit
  const struct {
    std::string header;
    std::string reason;
  } headers[] = {
      {"XXXX" + message.substr(4, 4), "not a launch message"},
      {message.substr(0, 7), "not a launch message"},
      {oversized, "1048577 bytes is more than the 1048576 allowed"},
  };
  for (const auto& c : headers) {
    auto read = read_hand_over_header(c.header);
    ASSERT_FALSE(read) << c.reason;
    EXPECT_EQ(read.error(), c.reason);
  }
}

}  // namespace
}  // namespace murmex::platform
