// The global-shortcut service's key grammar: which key strings it reads, the
// hotkey each gives (rendered in the service's text form), and which it refuses.
#include "platform/global_shortcuts.h"

#include <gtest/gtest.h>

namespace murmex::platform {
namespace {

TEST(ShellHotkeyGrammar, ReadsKeyStringsIntoModifiersAndOneMainKey) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"ctrl+space", "control+Space"},
      {"ctrl+shift+space", "shift+control+Space"},  // rendered in the service's own modifier order
      {"CTRL+SHIFT+SPACE", "shift+control+Space"},
      {"ctrl+shift+]", "shift+control+BracketRight"},
      {"ctrl+shift+[", "shift+control+BracketLeft"},
      {"ctrl+shift+u", "shift+control+KeyU"},
      {"escape", "Escape"},
      {"Esc", "Escape"},
      {"F13", "F13"},
      {"f24", "F24"},
      {" Ctrl + Shift + K ", "shift+control+KeyK"},  // several tokens are trimmed
      {"alt+option+a", "alt+KeyA"},
      {"super+cmd+command+1", "super+Digit1"},
      {"CmdOrCtrl+CommandOrControl+x", "control+KeyX"},
      {"shift+KeyA", "shift+KeyA"},
      {"control+digit7", "control+Digit7"},
      {"ctrl+up", "control+ArrowUp"},
      {"ctrl+num5", "control+Numpad5"},
      {"ctrl+numplus", "control+NumpadAdd"},
      {"ctrl+NumpadPlus", "control+NumpadAdd"},
      {"ctrl+numenter", "control+NumpadEnter"},
      {"alt+pausebreak", "alt+Pause"},
      {"volumeup", "AudioVolumeUp"},
      {"ctrl+'", "control+Quote"},
      {"ctrl+`", "control+Backquote"},
      {"ctrl+\\", "control+Backslash"},
      {"ctrl+=", "control+Equal"},
      {"ctrl+delete", "control+Delete"},
      {"ctrl+backspace", "control+Backspace"},
      {"MediaTrackPrevious", "MediaTrackPrevious"},
  };
  for (const auto& [text, rendered] : cases) {
    auto hotkey = parse_shell_hotkey(text);
    ASSERT_TRUE(hotkey.ok()) << text << ": " << hotkey.error();
    EXPECT_EQ(render_shell_hotkey(*hotkey), rendered) << text;
    // The rendered form is a key string of the same hotkey.
    auto again = parse_shell_hotkey(render_shell_hotkey(*hotkey));
    ASSERT_TRUE(again.ok()) << rendered;
    EXPECT_EQ(*again, *hotkey) << rendered;
  }
}

TEST(ShellHotkeyGrammar, RefusesWhatItCannotRead) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {" escape", "unrecognised key name ' escape'"},   // one token is not trimmed
      {"", "unrecognised key name ''"},
      {"ctrl", "unrecognised key name 'ctrl'"},          // a modifier alone is no key
      {"ctrl++a", "empty key name in 'ctrl++a'"},
      {"ctrl+", "empty key name in 'ctrl+'"},
      {"ctrl+ +a", "empty key name in 'ctrl+ +a'"},
      {"ctrl+shift", "no main key after the modifiers in 'ctrl+shift'"},
      {"a+ctrl", "the main key 'a' must come last"},
      {"ctrl+a+b", "the main key 'a' must come last"},
      {"win+a", "unrecognised key name 'win'"},          // not a modifier word of the service
      {"meta+a", "unrecognised key name 'meta'"},
      {"ctrl+f25", "unrecognised key name 'f25'"},
      {"ctrl+hyper", "unrecognised key name 'hyper'"},
      {"ctrl+ä", "unrecognised key name 'ä'"},
  };
  for (const auto& [text, error] : cases) {
    auto hotkey = parse_shell_hotkey(text);
    ASSERT_FALSE(hotkey.ok()) << text;
    EXPECT_EQ(hotkey.error(), error) << text;
  }
}

TEST(ShellHotkeyGrammar, SameModifiersAndKeyWrittenDifferentlyAreOneHotkey) {
  auto a = parse_shell_hotkey("ctrl+shift+space");
  auto b = parse_shell_hotkey("Shift + Control + SPACE");
  auto c = parse_shell_hotkey("ctrl+space");
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  EXPECT_EQ(*a, *b);
  EXPECT_NE(*a, *c);
  EXPECT_NE(a->id, c->id);
}

TEST(ShellHotkeyGrammar, KeysMapToTheirVirtualKeysAndEnterToItsSide) {
  auto space = parse_shell_hotkey("space");
  auto enter = parse_shell_hotkey("enter");
  auto pad_enter = parse_shell_hotkey("numpadenter");
  auto pause = parse_shell_hotkey("mediapause");
  ASSERT_TRUE(space.ok() && enter.ok() && pad_enter.ok() && pause.ok());
  EXPECT_EQ(shell_key_virtual_key(space->key), 0x20);
  EXPECT_TRUE(shell_key_matches(enter->key, 0x0D, false));
  EXPECT_FALSE(shell_key_matches(enter->key, 0x0D, true));
  EXPECT_TRUE(shell_key_matches(pad_enter->key, 0x0D, true));
  EXPECT_FALSE(shell_key_matches(pad_enter->key, 0x0D, false));
  EXPECT_EQ(shell_key_virtual_key(pause->key), std::nullopt);  // no key on the keyboard sends it
  EXPECT_EQ(shell_key_name(0xFFFF), "");                       // outside the table
}

}  // namespace
}  // namespace murmex::platform
