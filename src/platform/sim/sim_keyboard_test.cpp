// The simulated key synthesis and focused field: keys are logged with their
// virtual time, and the field edits its text like an edit control.
#include "platform/sim/sim_keyboard.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_clipboard.h"
#include "platform/sim/sim_input.h"
#include "platform/sim/sim_window_focus.h"

namespace murmex::platform::sim {
namespace {

using namespace std::chrono_literals;

struct Step {
  enum Kind { Type, Press, Release, Click } kind;
  std::uint16_t vk = 0;
  std::string text;
};
Step type(std::string text) { return {Step::Type, 0, std::move(text)}; }
Step press(std::uint16_t vk) { return {Step::Press, vk, {}}; }
Step release(std::uint16_t vk) { return {Step::Release, vk, {}}; }
Step click(std::uint16_t vk) { return {Step::Click, vk, {}}; }
Step ctrl(char c) { return {Step::Click, keys::letter(c), "ctrl"}; }

struct Fixture {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<SimClipboard> clipboard = std::make_shared<SimClipboard>();
  SimKeyboard keyboard{clock, clipboard};
  std::shared_ptr<SimTextField> field = std::make_shared<SimTextField>();
  Fixture() { keyboard.attach_field(0, field); }

  void run(const std::vector<Step>& steps) {
    for (const auto& step : steps) {
      Status done;
      switch (step.kind) {
        case Step::Type: done = keyboard.type_text(step.text); break;
        case Step::Press: done = keyboard.press(step.vk); break;
        case Step::Release: done = keyboard.release(step.vk); break;
        case Step::Click:
          if (step.text == "ctrl") (void)keyboard.press(keys::kControl);
          done = keyboard.click(step.vk);
          if (step.text == "ctrl") (void)keyboard.release(keys::kControl);
          break;
      }
      ASSERT_TRUE(done.ok()) << done.error();
    }
  }
};

TEST(SimTextField, InterpretsKeysLikeAnEditControl) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::optional<std::string> clipboard_before;
    std::string text;
    std::size_t anchor, caret;
    std::optional<std::string> clipboard_after;
  };
  const Case cases[] = {
      {"typing", {type("héllo 😀")}, {}, "héllo 😀", 8, 8, {}},
      {"crlf and lone cr are one break each", {type("a\r\nb\rc\nd")}, {}, "a\nb\nc\nd", 7, 7, {}},
      {"backspace removes a whole surrogate pair", {type("x😀"), click(keys::kBack)}, {}, "x", 1, 1, {}},
      {"delete after home", {type("ab"), click(keys::kHome), click(keys::kDelete)}, {}, "b", 0, 0, {}},
      {"shift+left selects, typing replaces",
       {type("abc"), press(keys::kShift), click(keys::kLeft), click(keys::kLeft), release(keys::kShift), type("Z")},
       {},
       "aZ",
       2,
       2,
       {}},
      {"ctrl+a ctrl+c copies everything", {type("all of it"), ctrl('a'), ctrl('c')}, {}, "all of it", 0, 9, "all of it"},
      {"ctrl+x cuts the selection", {type("cut me"), ctrl('a'), ctrl('x')}, {}, "", 0, 0, "cut me"},
      {"ctrl+v pastes with breaks normalised", {type("<"), ctrl('v'), type(">")}, "p\r\nq", "<p\nq>", 5, 5, "p\r\nq"},
      {"shift+insert pastes",
       {press(keys::kShift), click(keys::kInsert), release(keys::kShift)},
       "ins",
       "ins",
       3,
       3,
       "ins"},
      {"ctrl+shift+v pastes",
       {press(keys::kControl), press(keys::kShift), click(keys::letter('v')), release(keys::kShift),
        release(keys::kControl)},
       "plain",
       "plain",
       5,
       5,
       "plain"},
      {"paste with no text on the clipboard does nothing", {type("k"), ctrl('v')}, {}, "k", 1, 1, {}},
      {"ctrl+z undoes the last edit", {type("ab"), ctrl('v'), ctrl('z')}, "XYZ", "ab", 2, 2, "XYZ"},
      {"up and down keep the column", {type("abc\nde\nfghi"), click(keys::kUp), click(keys::kUp)}, {}, "abc\nde\nfghi", 2, 2, {}},
      {"ctrl+home and shift+end", {type("ab\ncd"), ctrl('a'), click(keys::kLeft), press(keys::kShift), click(keys::kEnd)},
       {}, "ab\ncd", 0, 2, {}},
      {"return is a line break", {type("a"), click(keys::kReturn), type("b")}, {}, "a\nb", 3, 3, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.clipboard->set_text(c.clipboard_before);
    f.run(c.steps);
    EXPECT_EQ(f.field->text(), c.text);
    EXPECT_EQ(f.field->anchor(), c.anchor);
    EXPECT_EQ(f.field->caret(), c.caret);
    EXPECT_EQ(f.clipboard->peek(), c.clipboard_after);
  }
}

TEST(SimKeyboard, LogsEveryKeyWithItsVirtualTimeAndRefusesOnDemand) {
  Fixture f;
  auto start = f.clock->now();
  ASSERT_TRUE(f.keyboard.press(keys::kControl).ok());
  f.clock->advance(100ms);
  ASSERT_TRUE(f.keyboard.type_text("é").ok());
  f.keyboard.fail_call(2, "blocked by the desktop");
  ASSERT_TRUE(f.keyboard.click(keys::letter('v')).ok());
  auto refused = f.keyboard.release(keys::kControl);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "blocked by the desktop");
  std::vector<SyntheticKey> expected = {
      {start, keys::kControl, true, 0},       {start + 100ms, 0, true, u'é'},
      {start + 100ms, 0, false, u'é'},        {start + 100ms, keys::letter('v'), true, 0},
      {start + 100ms, keys::letter('v'), false, 0},
  };
  EXPECT_EQ(f.keyboard.log(), expected);
  EXPECT_EQ(f.keyboard.held(), std::set<std::uint16_t>{keys::kControl});
}

TEST(SimKeyboard, KeysGoToTheFocusedControlOfTheWindowInFront) {
  auto clock = std::make_shared<ManualClock>();
  SimKeyboard keyboard(clock, std::make_shared<SimClipboard>());
  auto focus = std::make_shared<SimWindowFocus>();
  auto first = std::make_shared<SimTextField>();
  auto second = std::make_shared<SimTextField>(/*multiline=*/false);
  keyboard.set_window_focus(focus);
  keyboard.attach_field(11, first);
  keyboard.attach_field(21, second);
  focus->open_window(1);
  focus->open_window(2);
  focus->set_focused_control(1, 11);
  focus->set_focused_control(2, 21);
  focus->set_foreground(1);
  ASSERT_TRUE(keyboard.type_text("one").ok());
  focus->set_foreground(2);
  ASSERT_TRUE(keyboard.type_text("two\r\n").ok());
  ASSERT_TRUE(keyboard.click(keys::kReturn).ok());
  EXPECT_EQ(first->text(), "one");
  EXPECT_EQ(second->text(), "two");
  EXPECT_EQ(second->submits(), 2);  // the typed break and the Return key
}

// The user's hand on the same desktop: the field reads the modifiers it holds.
struct HandOnKeys : Fixture {
  std::shared_ptr<SimInput> input = std::make_shared<SimInput>();
  HandOnKeys() { keyboard.set_hooks(input); }
  // The modifiers the application sees down, by virtual key.
  std::set<std::uint16_t> modifiers_down() const {
    std::set<std::uint16_t> down;
    for (std::uint16_t k : input->keys_down())
      if (k == vk::kShift || k == vk::kControl || k == vk::kMenu || k == vk::kLeftWin || k == vk::kRightWin ||
          (k >= vk::kLeftShift && k <= vk::kRightMenu))
        down.insert(k);
    return down;
  }
};

// What an application does with a character typed while the user holds a
// modifier: the shortcut of its key, not the character.
TEST(SimTextField, ACharacterTypedWithAModifierDownIsTheShortcutOfItsKey) {
  struct Case {
    const char* name;
    SimTextField::Modifiers held;
    char16_t unit;
    std::string text;
    std::vector<std::string> shortcuts;
  };
  const Case cases[] = {
      {"ctrl and v pastes", {.control = true}, u'v', "ab[clip]", {"ctrl+V"}},
      {"ctrl and w closes, typing nothing", {.control = true}, u'w', "ab", {"ctrl+W"}},
      {"ctrl and a selects everything", {.control = true}, u'a', "ab", {"ctrl+A"}},
      {"alt and f opens a menu", {.alt = true}, u'F', "ab", {"alt+F"}},
      {"a character of no key", {.control = true}, u'\u00e9', "ab", {"ctrl+\u00e9"}},
      {"shift alone is no shortcut", {.shift = true}, u'x', "abx", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.clipboard->set_text("[clip]");
    f.field->set_text("ab");
    f.field->type_unit(c.unit, c.held, f.clipboard.get());
    EXPECT_EQ(f.field->text(), c.text);
    EXPECT_EQ(f.field->shortcuts(), c.shortcuts);
  }
}

// The user holds Ctrl (a push-to-talk hotkey): a key clicked as it is
// becomes the user's Ctrl+V, and typed text arrives as itself, the Ctrl let
// go for the application only (logged, never heard by the hooks or raw
// input) and given back after it.
TEST(SimKeyboard, TextGoesOutWithTheUsersModifiersLetGoAndGivenBack) {
  HandOnKeys f;
  auto raw = f.input->open_raw_session();
  ASSERT_TRUE(raw.ok());
  ASSERT_TRUE((*raw)->register_keyboard().ok());
  f.clipboard->set_text("[clip]");
  f.input->press(vk::kLeftControl);
  ASSERT_TRUE(f.keyboard.click(keys::letter('v')).ok());
  EXPECT_EQ(f.field->text(), "[clip]");
  EXPECT_EQ(f.field->shortcuts(), std::vector<std::string>{"ctrl+V"});

  f.field->set_text("");
  f.keyboard.clear_log();
  ASSERT_TRUE(f.keyboard.type_text("wa").ok());
  EXPECT_EQ(f.field->text(), "wa");
  EXPECT_EQ(f.field->shortcuts(), std::vector<std::string>{"ctrl+V"});
  const auto at = f.clock->now();
  const std::vector<SyntheticKey> sent = {
      {at, vk::kLeftControl, false, 0}, {at, 0, true, u'w'}, {at, 0, false, u'w'},
      {at, 0, true, u'a'},              {at, 0, false, u'a'}, {at, vk::kLeftControl, true, 0},
  };
  EXPECT_EQ(f.keyboard.log(), sent);
  EXPECT_EQ(f.modifiers_down(), std::set<std::uint16_t>{vk::kLeftControl});

  // The listeners heard the user's Ctrl and the program's keys, never its
  // letting go: the user's hand did not move.
  f.input->tap(vk::kF1);
  std::vector<RawKeyInput> heard;
  while (heard.empty() || heard.back().virtual_key != vk::kF1 || !heard.back().release) {
    auto next = (*raw)->next();
    ASSERT_TRUE(next.has_value());
    heard.push_back(std::get<RawKeyInput>(*next));
  }
  for (const auto& key : heard) EXPECT_FALSE(key.virtual_key == vk::kLeftControl && key.injected);
  EXPECT_EQ(heard.front(), (RawKeyInput{vk::kLeftControl, 0, false, false}));
}

// A key sequence run with the modifiers cleared reaches the application as
// exactly its own keys, whatever the user holds, presses or lets go
// meanwhile; afterwards the application sees down exactly what the user holds.
TEST(SimKeyboard, KeysRunWithTheModifiersClearedAreExactlyTheirOwn) {
  struct Case {
    const char* name;
    std::vector<std::uint16_t> held;
    // Runs inside; `hand` is the user's keyboard.
    std::function<void(SimKeyboard&, SimInput& hand)> keys;
    std::vector<std::string> shortcuts;
    std::set<std::uint16_t> down_after;
  };
  auto paste = [](SimKeyboard& k, SimInput&) {
    ASSERT_TRUE(k.press(keys::kControl).ok());
    ASSERT_TRUE(k.click(keys::letter('v')).ok());
    ASSERT_TRUE(k.release(keys::kControl).ok());
  };
  const Case cases[] = {
      {"shift and alt held around ctrl+v", {vk::kLeftShift, vk::kRightMenu}, paste, {"ctrl+V"},
       {vk::kLeftShift, vk::kRightMenu}},
      {"the user's own ctrl around ctrl+v", {vk::kLeftControl}, paste, {"ctrl+V"}, {vk::kLeftControl}},
      {"ctrl let go meanwhile is not given back",
       {vk::kLeftControl, vk::kLeftShift},
       [](SimKeyboard& k, SimInput& hand) {
         hand.release(vk::kLeftControl);
         ASSERT_TRUE(k.click(keys::kReturn).ok());
       },
       {},
       {vk::kLeftShift}},
      {"alt pressed meanwhile goes up before the next key",
       {},
       [](SimKeyboard& k, SimInput& hand) {
         ASSERT_TRUE(k.type_text("x").ok());
         hand.press(vk::kLeftMenu);
         ASSERT_TRUE(k.type_text("y").ok());
         ASSERT_TRUE(k.click(keys::kReturn).ok());
       },
       {},
       {vk::kLeftMenu}},
      {"nested: only the outermost gives back",
       {vk::kLeftControl},
       [](SimKeyboard& k, SimInput& hand) {
         ASSERT_TRUE(k.with_modifiers_cleared([&] { return k.type_text("z"); }).ok());
         EXPECT_FALSE(hand.key_down(vk::kControl));
         ASSERT_TRUE(k.type_text("z").ok());
       },
       {},
       {vk::kLeftControl}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HandOnKeys f;
    f.clipboard->set_text("[clip]");
    for (std::uint16_t k : c.held) f.input->press(k);
    ASSERT_TRUE(f.keyboard
                    .with_modifiers_cleared([&]() -> Status {
                      c.keys(f.keyboard, *f.input);
                      return {};
                    })
                    .ok());
    EXPECT_EQ(f.field->shortcuts(), c.shortcuts);
    EXPECT_EQ(f.modifiers_down(), c.down_after);
    EXPECT_TRUE(f.keyboard.held().empty());
  }
  // The result of the keys is the result.
  HandOnKeys f;
  auto refused = f.keyboard.with_modifiers_cleared([]() -> Status { return Error{"no"}; });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "no");
}

TEST(SimClipboard, KeepsEveryFormatAndMakesReadersWaitForASlowOwner) {
  auto clock = std::make_shared<ManualClock>();
  SimClipboard clipboard;
  ClipboardContents image{{{"image/png", std::string("\x89PNG\0\1", 6)}, {"text/html", "<b>x</b>"}}};
  clipboard.set_contents(image);
  EXPECT_FALSE(clipboard.read_text().ok());
  auto held = clipboard.snapshot();
  ASSERT_TRUE(held.ok());
  ASSERT_TRUE(clipboard.write_text("dictated").ok());
  EXPECT_EQ(clipboard.peek(), "dictated");
  ASSERT_TRUE(clipboard.restore(*held).ok());
  EXPECT_EQ(clipboard.contents(), image);
  ASSERT_TRUE(clipboard.restore({}).ok());
  EXPECT_EQ(clipboard.contents(), ClipboardContents{});

  clipboard.set_text("slow");
  clipboard.set_owner_delay(clock, 2s);
  auto start = clock->now();
  std::optional<Result<std::string>> read;
  std::thread reader([&] { read.emplace(clipboard.read_text()); });
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  clock->advance(2s);
  reader.join();
  ASSERT_TRUE(read->ok());
  EXPECT_EQ(**read, "slow");
  EXPECT_EQ(clock->now() - start, 2s);

  clipboard.set_owner_delay(clock, SimClipboard::kOwnerLimit + 1s);
  std::thread gives_up([&] { read.emplace(clipboard.snapshot().ok() ? Result<std::string>("") : Error{"failed"}); });
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  clock->advance(SimClipboard::kOwnerLimit);
  gives_up.join();
  EXPECT_FALSE(read->ok());
}

}  // namespace
}  // namespace murmex::platform::sim
