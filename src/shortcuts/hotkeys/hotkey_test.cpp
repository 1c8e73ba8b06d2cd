// Hotkey strings: every key's display name reads back as that key, the
// parser's results and messages, the text and debug forms, and the sided
// modifier matching of registered hotkeys.
#include "shortcuts/hotkeys/hotkey.h"

#include <set>

#include <gtest/gtest.h>

namespace murmex::shortcuts::hotkeys {
namespace {

using M = Modifiers;

TEST(HotkeyKeys, EveryKeyDisplaysAsANameThatParsesBackToIt) {
  std::set<std::string> displays;
  for (std::size_t i = 0; i < kKeyCount; ++i) {
    const auto key = static_cast<Key>(i);
    const std::string display(key_display(key));
    EXPECT_TRUE(displays.insert(display).second) << "two keys display as " << display;
    for (const std::string& text : {display, "Ctrl+" + display, "OptLeft+Shift+" + display}) {
      auto parsed = parse_hotkey(text);
      ASSERT_TRUE(parsed.ok()) << key_variant_name(key) << ": " << text << ": " << parsed.error().display();
      EXPECT_EQ(parsed->key, key) << text;
      EXPECT_EQ(hotkey_display(*parsed), text) << text;
    }
  }
  EXPECT_EQ(displays.size(), 114u);
  EXPECT_EQ(key_variant_name(Key::MouseX2), "MouseX2");
}

TEST(HotkeyKeys, AcceptedNamesGiveTheirKeys) {
  const std::pair<std::string_view, Key> cases[] = {
      {"num5", Key::Num5},          {"5", Key::Num5},           {"Keypad5", Key::Keypad5},
      {"delete", Key::ForwardDelete}, {"Del", Key::ForwardDelete}, {"forwarddelete", Key::ForwardDelete},
      {"Backspace", Key::Delete},   {"enter", Key::Return},     {"KEYPADENTER", Key::KeypadEnter},
      {"back", Key::MouseX1},       {"forward", Key::MouseX2},  {"lmb", Key::MouseLeft},
      {"\u82F1\u6570", Key::JisEisu}, {"\u304B\u306A", Key::JisKana}, {"yen", Key::JisYen},
      {"backtick", Key::Grave},     {"equals", Key::Equal},     {"keypad*", Key::KeypadMultiply},
      {"caps", Key::CapsLock},      {"leftarrow", Key::LeftArrow}, {"F20", Key::F20},
  };
  for (const auto& [name, key] : cases) {
    auto parsed = parse_hotkey(name);
    ASSERT_TRUE(parsed.ok()) << name;
    EXPECT_EQ(parsed->key, key) << name;
    EXPECT_TRUE(parsed->modifiers.empty()) << name;
  }
}

TEST(HotkeyParser, ReadsModifiersAnywhereAndDisplaysThemInFamilyOrder) {
  const std::tuple<std::string_view, std::uint32_t, std::optional<Key>, std::string_view> cases[] = {
      {"ctrl+space", M::CTRL, Key::Space, "Ctrl+Space"},
      {"CTRL + SPACE", M::CTRL, Key::Space, "Ctrl+Space"},
      {"Space+Control", M::CTRL, Key::Space, "Ctrl+Space"},
      {"Ctrl++A", M::CTRL, Key::A, "Ctrl+A"},
      {"+Ctrl+A", M::CTRL, Key::A, "Ctrl+A"},
      {"LCtrl+A", M::CTRL_LEFT, Key::A, "CtrlLeft+A"},
      {"AltGr+E", M::OPT_RIGHT, Key::E, "OptRight+E"},
      {"Win+Space", M::CMD, Key::Space, "Cmd+Space"},
      {"Super+Space", M::CMD, Key::Space, "Cmd+Space"},
      {"Ctrl+Shift", M::CTRL | M::SHIFT, std::nullopt, "Ctrl+Shift"},
      {"shift+ctrl_left+ctrl_right+alt_left", M::CTRL | M::SHIFT | M::OPT_LEFT, std::nullopt, "Ctrl+OptLeft+Shift"},
      {"ctrl+ctrl", M::CTRL, std::nullopt, "Ctrl"},
      {"opt_left+f13", M::OPT_LEFT, Key::F13, "OptLeft+F13"},
      {"shift+minus", M::SHIFT, Key::Minus, "Shift+-"},
      {"Fn+F1", M::FN, Key::F1, "Fn+F1"},
      {"cmd_right+fn+x", M::CMD_RIGHT | M::FN, Key::X, "CmdRight+Fn+X"},
      {"F9", 0, Key::F9, "F9"},
  };
  for (const auto& [text, bits, key, display] : cases) {
    auto parsed = parse_hotkey(text);
    ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error().display();
    EXPECT_EQ(parsed->modifiers.bits, bits) << text;
    EXPECT_EQ(parsed->key, key) << text;
    EXPECT_EQ(hotkey_display(*parsed), display) << text;
  }
  EXPECT_EQ(hotkey_display(Hotkey{}), "(none)");
}

TEST(HotkeyParser, RefusesWithTheLibrarysMessages) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "Hotkey cannot be empty (must have at least a key or modifiers)"},
      {"   ", "Hotkey cannot be empty (must have at least a key or modifiers)"},
      {"+", "Hotkey cannot be empty (must have at least a key or modifiers)"},
      {" + ++ ", "Hotkey cannot be empty (must have at least a key or modifiers)"},
      {"Ctrl+A+B", "Invalid hotkey format: Multiple keys specified: already have a key, found 'B'"},
      {"Ctrl+A+Foo", "Invalid hotkey format: Multiple keys specified: already have a key, found 'Foo'"},
      {"Ctrl+F21", "Unknown key: F21"},
      {"Hyper+A", "Unknown key: Hyper"},  // an unknown modifier word is taken for a key
      {"Ctrl+Keypad+", "Unknown key: Keypad"},
      {"ctrl+ Page Up ", "Unknown key: Page Up"},  // the part as written, trimmed
      {"ctrl-a", "Unknown key: ctrl-a"},
  };
  for (const auto& [text, message] : cases) {
    auto parsed = parse_hotkey(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error().display(), message) << text;
  }
}

TEST(HotkeyErrors, EveryVariantHasItsText) {
  using K = HotkeyError::Kind;
  const std::pair<HotkeyError, std::string_view> cases[] = {
      {HotkeyError::of(K::Io, "disk"), "IO error: disk"},
      {HotkeyError::of(K::AccessibilityNotGranted),
       "Accessibility permission not granted. Please enable it in System Settings > Privacy & Security > "
       "Accessibility"},
      {HotkeyError::of(K::EventTapFailed, "x"), "Failed to create event tap: x"},
      {HotkeyError::of(K::RunLoopSourceFailed), "Failed to create run loop source"},
      {HotkeyError::not_found(HotkeyId{3}), "Hotkey with id HotkeyId(3) not found"},
      {HotkeyError::of(K::AlreadyRegistered, "Ctrl+Space (id: HotkeyId(0))"),
       "Hotkey already registered: Ctrl+Space (id: HotkeyId(0))"},
      {HotkeyError::of(K::EventLoopNotRunning), "Event loop not running"},
      {HotkeyError::of(K::Timeout), "Operation timed out"},
      {HotkeyError::of(K::RecordingFailed), "Failed to start recording"},
      {HotkeyError::of(K::Platform, "hook"), "Platform error: hook"},
      {HotkeyError::of(K::EmptyHotkey), "Hotkey cannot be empty (must have at least a key or modifiers)"},
      {HotkeyError::of(K::InvalidFormat, "y"), "Invalid hotkey format: y"},
      {HotkeyError::of(K::UnknownKey, "Foo"), "Unknown key: Foo"},
      {HotkeyError::of(K::UnknownModifier, "Hyper"), "Unknown modifier: Hyper"},
      {HotkeyError::of(K::MutexPoisoned), "Internal error: Mutex poisoned"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.display(), text);
}

TEST(HotkeyForms, DebugFormsNameEachFlagOnce) {
  const std::pair<std::uint32_t, std::string_view> cases[] = {
      {0, "Modifiers(0x0)"},
      {M::CTRL, "Modifiers(CTRL_LEFT | CTRL_RIGHT)"},
      {M::CTRL_LEFT | M::SHIFT_LEFT, "Modifiers(SHIFT_LEFT | CTRL_LEFT)"},
      {M::FN | M::CMD_RIGHT, "Modifiers(FN | CMD_RIGHT)"},
      {M::OPT | 0x400, "Modifiers(OPT_LEFT | OPT_RIGHT | 0x400)"},
  };
  for (const auto& [bits, form] : cases) EXPECT_EQ(modifiers_debug(Modifiers{bits}), form);
  EXPECT_EQ(hotkey_debug(Hotkey{Modifiers{M::CTRL}, Key::Space}),
            "Hotkey { modifiers: Modifiers(CTRL_LEFT | CTRL_RIGHT), key: Some(Space) }");
  EXPECT_EQ(hotkey_debug(Hotkey{Modifiers{M::SHIFT_LEFT}, std::nullopt}),
            "Hotkey { modifiers: Modifiers(SHIFT_LEFT), key: None }");
  EXPECT_EQ(hotkey_id_debug(HotkeyId{7}), "HotkeyId(7)");
}

TEST(HotkeyMatching, SidedModifiersMatchTheirSideAndFamiliesEitherSide) {
  struct Case {
    std::uint32_t registered;
    std::uint32_t held;
    bool match;
  };
  const Case cases[] = {
      {M::CTRL, M::CTRL_LEFT, true},
      {M::CTRL, M::CTRL_RIGHT, true},
      {M::CTRL, M::CTRL, true},
      {M::CTRL, 0, false},
      {M::CTRL_LEFT, M::CTRL_LEFT, true},
      {M::CTRL_LEFT, M::CTRL, true},          // the other side may be held too
      {M::CTRL_LEFT, M::CTRL_RIGHT, false},
      {M::OPT_RIGHT, M::OPT_RIGHT, true},
      {M::OPT_RIGHT, M::OPT_LEFT, false},
      {M::CTRL, M::CTRL_LEFT | M::SHIFT_LEFT, false},  // an extra modifier prevents a match
      {0, 0, true},
      {0, M::CMD_LEFT, false},
      {M::FN | M::CTRL, M::CTRL_LEFT, false},  // Fn in both or in neither
      {M::CTRL, M::CTRL_LEFT | M::FN, false},
      {M::FN, M::FN, true},
      {M::CTRL | M::SHIFT, M::CTRL_RIGHT | M::SHIFT_LEFT, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(modifiers_match(Modifiers{c.registered}, Modifiers{c.held}), c.match)
        << modifiers_debug(Modifiers{c.registered}) << " held " << modifiers_debug(Modifiers{c.held});
  }
}

TEST(HotkeyKeys, VirtualKeysMapToKeysAndTheExtendedEnterToTheKeypad) {
  const std::tuple<std::uint16_t, bool, std::optional<Key>> cases[] = {
      {0x41, false, Key::A},      {0x35, false, Key::Num5},         {0x65, false, Key::Keypad5},
      {0x0D, false, Key::Return}, {0x0D, true, Key::KeypadEnter},   {0x08, false, Key::Delete},
      {0x2E, true, Key::ForwardDelete}, {0xC0, false, Key::Grave},  {0xDF, false, Key::Grave},
      {0xE2, false, Key::Section}, {0x83, false, Key::F20},         {0x84, false, std::nullopt},  // F21
      {0x10, false, std::nullopt}, {0xFFFF, false, std::nullopt},
  };
  for (const auto& [vk, extended, key] : cases) {
    EXPECT_EQ(key_from_virtual_key(vk, extended), key) << std::hex << vk;
  }
}

}  // namespace
}  // namespace murmex::shortcuts::hotkeys
