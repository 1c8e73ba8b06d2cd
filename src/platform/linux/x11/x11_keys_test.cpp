#include "platform/linux/x11/x11_keys.h"

#include <gtest/gtest.h>

#include "platform/global_shortcuts.h"
#include "platform/key_synthesis.h"
#include "platform/linux/x11/x11_headers.h"

namespace murmex::platform::x11 {
namespace {

// Every key a shortcut can name must reach X and come back as itself, or a
// hotkey would be grabbed on one key and reported for another.
TEST(X11Keys, EveryShortcutKeyWithACodeRoundTripsThroughItsKeySymbol) {
  for (std::uint16_t key = 0; !shell_key_name(key).empty(); ++key) {
    auto code = shell_key_virtual_key(key);
    if (!code) continue;
    const bool extended = *code == 0x0D && shell_key_matches(key, 0x0D, true);
    SCOPED_TRACE(std::string(shell_key_name(key)));
    auto keysym = keysym_of_virtual_key(*code, extended);
    ASSERT_TRUE(keysym.has_value());
    auto back = virtual_key_of_keysym(*keysym);
    ASSERT_TRUE(back.has_value());
    // The play key and the play/pause key share the one X symbol.
    if (*code != 0xFA) {
      EXPECT_EQ(back->code, *code);
    }
    if (*code == 0x0D) {
      EXPECT_EQ(back->extended, extended);
    }
  }
}

TEST(X11Keys, KeysTheProgramSendsAndTheHookReadsMapBothWays) {
  struct Case {
    std::uint16_t code;
    unsigned long keysym;
    bool extended;
  };
  const Case cases[] = {
      {keys::kShift, XK_Shift_L, false},   {keys::kControl, XK_Control_L, false}, {keys::kMenu, XK_Alt_L, false},
      {keys::kLeftWin, XK_Super_L, true},  {keys::kBack, XK_BackSpace, false},    {keys::kReturn, XK_Return, false},
      {keys::kDelete, XK_Delete, true},    {keys::kLeft, XK_Left, true},          {keys::letter('v'), XK_v, false},
      {0xA1, XK_Shift_R, false},           {0xA3, XK_Control_R, true},            {0xA5, XK_Alt_R, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(keysym_of_virtual_key(c.code), c.keysym);
  }
  // Reading: the hook reports the side of a modifier, and upper-case symbols
  // and the keypad's navigation layer read as their keys.
  const std::pair<unsigned long, VirtualKey> read[] = {
      {XK_Shift_L, {0xA0, false}}, {XK_Control_R, {0xA3, true}}, {XK_ISO_Level3_Shift, {0xA5, true}},
      {XK_Q, {'Q', false}},        {XK_KP_Home, {0x67, false}},  {XK_KP_Enter, {0x0D, true}},
  };
  for (const auto& [keysym, key] : read) {
    SCOPED_TRACE(keysym);
    EXPECT_EQ(virtual_key_of_keysym(keysym), key);
  }
  EXPECT_FALSE(virtual_key_of_keysym(XK_dead_acute).has_value());
}

TEST(X11Keys, CharactersAndKeySymbols) {
  const std::pair<char32_t, unsigned long> cases[] = {
      {U'a', XK_a}, {U'~', XK_asciitilde}, {U'\u00E9', XK_eacute}, {U'\u20AC', 0x010020AC}, {U'\u65E5', 0x010065E5},
      {U'\U0001F600', 0x0101F600}, {U'\n', XK_Return}, {U'\t', XK_Tab},
  };
  for (const auto& [character, keysym] : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(character));
    EXPECT_EQ(keysym_of_character(character), keysym);
    if (character >= 0x20) {
      EXPECT_EQ(character_of_keysym(keysym), character);
    }
  }
  EXPECT_EQ(character_of_keysym(XK_EuroSign), U'\u20AC');
  EXPECT_EQ(character_of_keysym(XK_KP_7), U'7');
  EXPECT_FALSE(character_of_keysym(XK_F5).has_value());
  EXPECT_FALSE(character_of_keysym(XK_Shift_L).has_value());
}

}  // namespace
}  // namespace murmex::platform::x11
