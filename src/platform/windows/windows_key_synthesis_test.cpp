// Synthetic keys as a low-level keyboard hook of the test's hears them, with
// the user's hands played by input without the program's mark.
#include "platform/windows/windows_key_synthesis.h"

#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/windows/testing/desktop_input.h"
#include "platform/windows/own_input.h"
#include "platform/windows/win32_api.h"

namespace murmex::platform::windows {
namespace {

using namespace std::chrono_literals;
using test_support::appears_down;
using test_support::KeyListener;
using test_support::user_key;

class WindowsKeySynthesisTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (std::uint16_t key : {VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL, VK_LMENU, VK_RMENU})
      if (appears_down(key)) user_key(key, false);
  }
  // The user presses `key` and the listener hears it.
  void user_holds(std::uint16_t key) {
    user_key(key, true);
    listener_.take(1);
  }
  test_support::DesktopInputLock desktop_;
  KeyListener listener_;
  WindowsKeySynthesizer keys_;
};

// Text goes as packets of UTF-16 units, a line break as its own characters,
// marked as the program's own.
TEST_F(WindowsKeySynthesisTest, TypesTextAsUnicodePacketsMarkedAsItsOwn) {
  ASSERT_TRUE(keys_.type_text("a\xE2\x82\xAC\xF0\x9F\x8E\x99\r\n"));
  const std::vector<std::uint16_t> units = {'a', 0x20AC, 0xD83C, 0xDF99, '\r', '\n'};
  auto heard = listener_.take(units.size() * 2);
  ASSERT_EQ(heard.size(), units.size() * 2);
  for (std::size_t i = 0; i < heard.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(heard[i].key, VK_PACKET);
    EXPECT_EQ(heard[i].scan, units[i / 2]);
    EXPECT_EQ(heard[i].down, i % 2 == 0);
    EXPECT_TRUE(heard[i].injected);
    EXPECT_EQ(heard[i].mark, kOwnKeyMark);
  }
}

// Keys carry the scan code and extended bit a keyboard gives them; the
// program's Ctrl is the left one.
TEST_F(WindowsKeySynthesisTest, KeysCarryTheirScanCodeAndExtendedBit) {
  struct Case {
    std::uint16_t sent;
    std::uint16_t heard;
    bool extended;
  };
  const Case cases[] = {{keys::kReturn, VK_RETURN, false},
                        {keys::kLeft, VK_LEFT, true},
                        {keys::kDelete, VK_DELETE, true},
                        {keys::letter('v'), 'V', false},
                        {keys::kControl, VK_LCONTROL, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    ASSERT_TRUE(keys_.click(c.sent));
    auto heard = listener_.take(2);
    ASSERT_EQ(heard.size(), 2U);
    for (const auto& h : heard) {
      EXPECT_EQ(h.key, c.heard);
      EXPECT_EQ(h.scan, MapVirtualKeyW(c.heard, MAPVK_VK_TO_VSC));
      EXPECT_EQ(h.extended, c.extended);
      EXPECT_EQ(h.mark, kOwnKeyMark);
    }
    EXPECT_TRUE(heard[0].down);
    EXPECT_FALSE(heard[1].down);
  }
  ASSERT_TRUE(keys_.press(keys::kShift));
  EXPECT_TRUE(appears_down(VK_LSHIFT));
  ASSERT_TRUE(keys_.release(keys::kShift));
  EXPECT_FALSE(appears_down(VK_LSHIFT));
  listener_.take(2);
}

// The Ctrl the user holds (of a Ctrl+Space hotkey) goes up before the keys
// and down again after them, each marked so the program's hooks pass over
// it; nested clearings let go and give back once.
TEST_F(WindowsKeySynthesisTest, TheUsersModifierIsLetGoAroundTheKeysAndGivenBack) {
  user_holds(VK_LCONTROL);
  ASSERT_TRUE(keys_.with_modifiers_cleared([&] {
    EXPECT_FALSE(appears_down(VK_LCONTROL));
    return keys_.with_modifiers_cleared([&] { return keys_.click(keys::letter('v')); });
  }));
  auto heard = listener_.take(4);
  ASSERT_EQ(heard.size(), 4U);
  EXPECT_EQ(heard[0].key, VK_LCONTROL);
  EXPECT_FALSE(heard[0].down);
  EXPECT_EQ(heard[0].mark, kOwnHeldModifierMark);
  EXPECT_EQ(heard[1].key, 'V');
  EXPECT_EQ(heard[2].key, 'V');
  EXPECT_EQ(heard[3].key, VK_LCONTROL);
  EXPECT_TRUE(heard[3].down);
  EXPECT_EQ(heard[3].mark, kOwnHeldModifierMark);
  EXPECT_TRUE(appears_down(VK_LCONTROL));

  // Text lets go by itself.
  ASSERT_TRUE(keys_.type_text("x"));
  heard = listener_.take(4);
  ASSERT_EQ(heard.size(), 4U);
  EXPECT_EQ(heard[0].key, VK_LCONTROL);
  EXPECT_EQ(heard[1].key, VK_PACKET);
  EXPECT_EQ(heard[3].key, VK_LCONTROL);
  EXPECT_TRUE(appears_down(VK_LCONTROL));
}

// What the user does meanwhile counts: a modifier let go is not given back,
// one pressed meanwhile goes up before the next key and is given back.
TEST_F(WindowsKeySynthesisTest, TheUsersMovesMeanwhileDecideWhatIsGivenBack) {
  user_holds(VK_LSHIFT);
  ASSERT_TRUE(keys_.with_modifiers_cleared([&] {
    user_key(VK_LSHIFT, false);
    user_key(VK_LMENU, true);
    listener_.take(3);  // our release of Shift, then the user's two moves
    auto clicked = keys_.click('A');
    EXPECT_FALSE(appears_down(VK_LMENU)) << "the user's Alt must be up for the key";
    return clicked;
  }));
  EXPECT_FALSE(appears_down(VK_LSHIFT));
  EXPECT_TRUE(appears_down(VK_LMENU));
  user_key(VK_LMENU, false);
  EXPECT_FALSE(appears_down(VK_LMENU));
}

}  // namespace
}  // namespace murmex::platform::windows
