// The bound-hotkey list's reader of key strings.
#include "shortcuts/bound_hotkeys.h"

#include <gtest/gtest.h>

namespace murmex::shortcuts {
namespace {

TEST(ParseBoundHotkey, ReadsModifiersAndOneMainKey) {
  const std::pair<std::string_view, std::optional<BoundHotkey>> cases[] = {
      {"ctrl+shift+space", BoundHotkey{1, 0, 1, 0, 0x20}},
      {"Control_Left + A", BoundHotkey{1, 0, 0, 0, 0x41}},
      {"a+alt_right+option", BoundHotkey{0, 1, 0, 0, 0x41}},
      {"super+7", BoundHotkey{0, 0, 0, 1, 0x37}},
      {"f13", BoundHotkey{0, 0, 0, 0, 0x7C}},
      {"F024", BoundHotkey{0, 0, 0, 0, 0x87}},
      {"numpad 5", BoundHotkey{0, 0, 0, 0, 0x65}},
      {"numpad5", BoundHotkey{0, 0, 0, 0, 0x65}},
      {"keypad5", BoundHotkey{0, 0, 0, 0, 0x65}},
      {"num5", BoundHotkey{0, 0, 0, 0, 0x35}},
      {"page up", BoundHotkey{0, 0, 0, 0, 0x21}},
      {"ctrl+shift+]", BoundHotkey{1, 0, 1, 0, 0xDD}},
      {"win+numpad *", BoundHotkey{0, 0, 0, 1, 0x6A}},
      {"ctrl+delete", BoundHotkey{1, 0, 0, 0, 0x2E}},
      {"ctrl+backspace", BoundHotkey{1, 0, 0, 0, 0x08}},
      {"escape", BoundHotkey{0, 0, 0, 0, 0x1B}},
      {"page_up", std::nullopt},
      {"ctrl+shift", std::nullopt},
      {"ctrl+a+b", std::nullopt},
      {"ctrl+", std::nullopt},
      {"", std::nullopt},
      {"ctrl+plus", std::nullopt},
      {"f0", std::nullopt},
      {"f25", std::nullopt},
      {"num10", std::nullopt},
      {"ctrl+\u00e9", std::nullopt},
      {"ctrl+{", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_bound_hotkey(text), expected) << text;
}

}  // namespace
}  // namespace murmex::shortcuts
