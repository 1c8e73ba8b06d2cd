// The keyboard services against a private X server: the grabs of the global
// shortcuts, the raw events of the hooks and of raw input, and the keys and
// text of the synthesizer as an ordinary X client receives them.
#include <gtest/gtest.h>

#include <cctype>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "common/thread.h"
#include "platform/linux/x11/own_input.h"
#include "platform/linux/x11/testing/x_server_test.h"
#include "platform/linux/x11/x11_global_shortcuts.h"
#include "platform/linux/x11/x11_key_synthesis.h"
#include "platform/linux/x11/x11_raw_input.h"
#include "platform/linux/x11/x11_headers.h"

namespace murmex::platform::x11 {
namespace {

using namespace std::chrono_literals;
using test_support::XServerTest;

// What the shortcut callbacks heard, in order ("shift+control+KeyK down").
class HeardShortcuts {
 public:
  // The callbacks run where the service posts them: here, at once on the
  // service's thread.
  static PostToMain inline_post() {
    return [](std::function<void()> job) {
      job();
      return Status{};
    };
  }
  GlobalShortcutService::Callback callback() {
    return [this](const ShellHotkey& hotkey, ShortcutState state) {
      std::lock_guard lock(mutex_);
      heard_.push_back(render_shell_hotkey(hotkey) + (state == ShortcutState::Pressed ? " down" : " up"));
      grown_.notify_all();
    };
  }
  // Everything heard once `count` events arrived (or 30 s passed, a hang:
  // a loaded machine can hold the server back for seconds); clears.
  std::vector<std::string> take(std::size_t count) {
    std::unique_lock lock(mutex_);
    grown_.wait_for(lock, 30s, [&] { return heard_.size() >= count; });
    return std::exchange(heard_, {});
  }

 private:
  std::mutex mutex_;
  std::condition_variable grown_;
  std::vector<std::string> heard_;
};

ShellHotkey hotkey(const char* text) {
  auto parsed = parse_shell_hotkey(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return *parsed;
}

class X11Shortcuts : public XServerTest {
 protected:
  void SetUp() override {
    XServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto service = X11GlobalShortcuts::start(display(), HeardShortcuts::inline_post(), ledger_);
    ASSERT_TRUE(service.ok()) << service.error();
    service_ = std::move(service).value();
    // A plain key after the keys under test: the events of a service arrive
    // in order, so once the marker's press is heard, anything the keys
    // before it fired has been heard too.
    ASSERT_TRUE(service_->register_hotkey(hotkey("F9"), heard_.callback()).ok());
  }
  void TearDown() override { service_.reset(); }
  void marker() { user().tap(XK_F9); }

  std::shared_ptr<OwnInputLedger> ledger_ = std::make_shared<OwnInputLedger>();
  std::shared_ptr<X11GlobalShortcuts> service_;
  HeardShortcuts heard_;
};

TEST_F(X11Shortcuts, AHeldHotkeyFiresOnePressAndOneReleaseWhateverTheLockKeys) {
  ASSERT_TRUE(service_->register_hotkey(hotkey("ctrl+shift+K"), heard_.callback()).ok());
  EXPECT_TRUE(service_->is_registered(hotkey("Control+Shift+k")));
  user().set_auto_repeat(10, 10);
  struct Case {
    const char* name;
    unsigned long lock;  // a lock key switched on for the case
    bool modifiers_first;  // the modifiers let go before the key
  };
  for (const Case& c : {Case{"plain", 0, false}, Case{"caps lock on", XK_Caps_Lock, false},
                        Case{"num lock on", XK_Num_Lock, true}, Case{"modifiers let go first", 0, true}}) {
    SCOPED_TRACE(c.name);
    if (c.lock) user().tap(c.lock);
    user().key(XK_Control_L, true);
    user().key(XK_Shift_L, true);
    user().key(XK_k, true);
    // Held long enough for the server to repeat it many times.
    user().wait_for_server_time(user().server_time(), 100);
    if (c.modifiers_first) {
      user().key(XK_Shift_L, false);
      user().key(XK_Control_L, false);
      user().key(XK_k, false);
    } else {
      user().key(XK_k, false);
      user().key(XK_Shift_L, false);
      user().key(XK_Control_L, false);
    }
    if (c.lock) user().tap(c.lock);
    marker();
    EXPECT_EQ(heard_.take(4), (std::vector<std::string>{"shift+control+KeyK down", "shift+control+KeyK up",
                                                        "F9 down", "F9 up"}));
  }
  // The same key with other modifiers is not the hotkey.
  user().key(XK_Control_L, true);
  user().tap(XK_k);
  user().key(XK_Control_L, false);
  marker();
  EXPECT_EQ(heard_.take(2), (std::vector<std::string>{"F9 down", "F9 up"}));
}

TEST_F(X11Shortcuts, TheProgramsOwnSyntheticKeysFireNothingTheUsersDo) {
  ASSERT_TRUE(service_->register_hotkey(hotkey("ctrl+J"), heard_.callback()).ok());
  ASSERT_TRUE(service_->register_hotkey(hotkey("KeyM"), heard_.callback()).ok());
  auto keys = X11KeySynthesizer::open(display(), ledger_);
  ASSERT_TRUE(keys.ok()) << keys.error();
  ASSERT_TRUE((*keys)->press(keys::kControl).ok());
  ASSERT_TRUE((*keys)->click(keys::letter('j')).ok());
  ASSERT_TRUE((*keys)->release(keys::kControl).ok());
  ASSERT_TRUE((*keys)->type_text("mmm").ok());
  marker();
  EXPECT_EQ(heard_.take(2), (std::vector<std::string>{"F9 down", "F9 up"}));

  // The same keys from the user (another XTEST client here) do fire.
  user().key(XK_Control_L, true);
  user().tap(XK_j);
  user().key(XK_Control_L, false);
  user().tap(XK_m);
  EXPECT_EQ(heard_.take(4), (std::vector<std::string>{"control+KeyJ down", "control+KeyJ up", "KeyM down", "KeyM up"}));
}

TEST_F(X11Shortcuts, RegistrationFollowsTheServer) {
  // A combination another program grabbed is refused, and stays unregistered.
  const unsigned code = user().keycode(XK_F10);
  Display* other = user().display().get();
  XGrabKey(other, code, 0, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);
  auto taken = service_->register_hotkey(hotkey("F10"), heard_.callback());
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error(), "the shortcut F10 is already taken by another program");
  EXPECT_FALSE(service_->is_registered(hotkey("F10")));
  XUngrabKey(other, code, AnyModifier, DefaultRootWindow(other));
  XSync(other, False);

  // Registered once only; unregistering ends the presses and frees the key.
  ASSERT_TRUE(service_->register_hotkey(hotkey("F10"), heard_.callback()).ok());
  auto twice = service_->register_hotkey(hotkey("F10"), heard_.callback());
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error(), "the shortcut F10 is already registered");
  ASSERT_TRUE(service_->unregister_hotkey(hotkey("F10")).ok());
  EXPECT_FALSE(service_->is_registered(hotkey("F10")));
  user().tap(XK_F10);
  marker();
  EXPECT_EQ(heard_.take(2), (std::vector<std::string>{"F9 down", "F9 up"}));
  EXPECT_FALSE(service_->unregister_hotkey(hotkey("F10")).ok());

  // Keys without a code on this system are refused with the reason.
  auto no_code = service_->register_hotkey(hotkey("NumpadEqual"), heard_.callback());
  ASSERT_FALSE(no_code.ok());
  EXPECT_EQ(no_code.error(), "the key NumpadEqual has no key code on this system");
}

// A dictation held on Ctrl+Space: the cancel key pressed meanwhile comes with
// Ctrl in its state, so it is the Ctrl+Escape grab that fires, and the window
// gets no Escape.
TEST_F(X11Shortcuts, AGrabbedCombinationPressedWhileAnotherIsHeldFiresWithItsModifiers) {
  ASSERT_TRUE(service_->register_hotkey(hotkey("ctrl+Space"), heard_.callback()).ok());
  ASSERT_TRUE(service_->register_hotkey(hotkey("Escape"), heard_.callback()).ok());
  ASSERT_TRUE(service_->register_hotkey(hotkey("control+Escape"), heard_.callback()).ok());
  user().focused_window();
  user().key(XK_Control_L, true);
  user().key(XK_space, true);
  user().tap(XK_Escape);
  user().key(XK_space, false);
  user().key(XK_Control_L, false);
  user().tap(XK_m);
  EXPECT_EQ(heard_.take(4), (std::vector<std::string>{"control+Space down", "control+Escape down",
                                                      "control+Escape up", "control+Space up"}));
  EXPECT_EQ(user().typed_text("m"), "m");
}

// Push to talk on Ctrl+Space, held while the program types live: the keys it
// types reach the window (the grab the hotkey's press started is ended at
// once), the Space the server repeats reaches no window whether the Ctrl is
// down, let go by the program around its keys, or let go by the hand first,
// and a key the program types on the Space's own key right after the hand
// let go of it reaches the window. One press and one release fire.
TEST_F(X11Shortcuts, WhileAHotkeyIsHeldTheProgramsKeysReachTheWindowAndItsRepeatsNone) {
  ASSERT_TRUE(service_->register_hotkey(hotkey("ctrl+Space"), heard_.callback()).ok());
  auto keys = X11KeySynthesizer::open(display(), ledger_);
  ASSERT_TRUE(keys.ok()) << keys.error();
  user().focused_window();
  // Time for the server to repeat the Space several times.
  const auto repeats = [&] { user().wait_for_server_time(user().server_time(), 30); };

  user().set_auto_repeat(5, 5);
  user().key(XK_Control_L, true);
  user().key(XK_space, true);
  EXPECT_EQ(heard_.take(1), (std::vector<std::string>{"control+Space down"}));
  repeats();
  ASSERT_TRUE((*keys)->type_text("ab").ok());
  ASSERT_TRUE((*keys)->with_modifiers_cleared([&] {
                repeats();
                return (*keys)->type_text("c");
              }).ok());
  user().key(XK_Control_L, false);
  repeats();
  user().key(XK_space, false);
  ASSERT_TRUE((*keys)->type_text(" d").ok());
  user().set_auto_repeat(660, 40);  // the server's own
  marker();
  EXPECT_EQ(heard_.take(3), (std::vector<std::string>{"control+Space up", "F9 down", "F9 up"}));
  EXPECT_EQ(user().typed_text("abc d"), "abc d");
}

class X11RawEvents : public XServerTest {};

TEST_F(X11RawEvents, RawInputSeesEveryKeyAndButtonMarkedAsSynthetic) {
  X11RawInput raw(display(), std::make_shared<OwnInputLedger>());
  auto session = raw.open_raw_session();
  ASSERT_TRUE(session.ok()) << session.error();
  ASSERT_TRUE((*session)->register_keyboard().ok());
  ASSERT_TRUE((*session)->register_mouse().ok());
  const auto scan = static_cast<std::uint16_t>(user().keycode(XK_a) - 8);
  user().tap(XK_a);
  user().button(1, true);
  user().button(1, false);
  user().key(XK_Return, true);
  user().key(XK_Return, false);
  std::vector<RawInput> got;
  for (int i = 0; i < 5; ++i) {
    auto next = (*session)->next();
    ASSERT_TRUE(next.has_value());
    got.push_back(*next);
  }
  const std::vector<RawInput> expected = {
      RawKeyInput{'A', scan, false, true}, RawKeyInput{'A', scan, true, true}, RawMouseInput{true},
      RawKeyInput{0x0D, static_cast<std::uint16_t>(user().keycode(XK_Return) - 8), false, true},
      RawKeyInput{0x0D, static_cast<std::uint16_t>(user().keycode(XK_Return) - 8), true, true},
  };
  EXPECT_EQ(got, expected);
  // A quit posted for the session's id ends its loop.
  ASSERT_TRUE(raw.post_quit((*session)->thread_id()).ok());
  EXPECT_FALSE((*session)->next().has_value());
  EXPECT_FALSE(raw.post_quit(9999).ok());
}

TEST_F(X11RawEvents, KeyTextAndKeyStateFollowTheServersKeyboard) {
  X11RawInput raw(display(), std::make_shared<OwnInputLedger>());
  auto state = [](std::initializer_list<std::uint16_t> down, bool caps = false) {
    KeyStateTable table{};
    for (auto key : down) table[key] = 0x80;
    if (caps) table[0x14] = 0x01;
    return table;
  };
  const auto scan_a = static_cast<std::uint16_t>(user().keycode(XK_a) - 8);
  struct Case {
    std::uint16_t key;
    std::uint16_t scan;
    KeyStateTable state;
    std::optional<char16_t> text;
  };
  const Case cases[] = {
      {'A', scan_a, state({}), u'a'},
      {'A', scan_a, state({0xA0}), u'A'},
      {'A', 0, state({}, true), u'A'},         // found by its symbol when no scan code is given
      {'1', 0, state({0x10}), u'!'},
      {'A', scan_a, state({0xA2}), char16_t{1}},  // Ctrl+A types its control character
      {0x70, 0, state({}), std::nullopt},     // F1 types nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(raw.key_to_text(c.key, c.scan, c.state), c.text);
  }
  user().key(XK_b, true);
  EXPECT_TRUE(raw.key_down('B'));
  user().key(XK_b, false);
  EXPECT_FALSE(raw.key_down('B'));
  // Ctrl stands for either of them, the right one included.
  user().key(XK_Control_R, true);
  EXPECT_TRUE(raw.key_down(0x11));
  EXPECT_TRUE(raw.key_down(0xA3));
  EXPECT_FALSE(raw.key_down(0xA2));
  user().key(XK_Control_R, false);
  EXPECT_FALSE(raw.key_down(0x11));
}

TEST_F(X11RawEvents, AHookSessionHearsModifiersBySideAndButtonsButCannotSwallow) {
  X11InputHooks hooks(display(), std::make_shared<OwnInputLedger>());
  auto session = hooks.open_session();
  std::vector<KeyInput> keys_heard;
  std::vector<MouseInput> mouse_heard;
  ASSERT_TRUE(session->install_keyboard_hook([&](const KeyInput& in) {
    keys_heard.push_back(in);
    return HookDecision::Swallow;
  }).ok());
  ASSERT_TRUE(session->install_mouse_hook([&](const MouseInput& in) {
    mouse_heard.push_back(in);
    return HookDecision::Pass;
  }).ok());
  // A wake-up asked for before the wait ends it at once.
  session->interrupt();
  EXPECT_EQ(session->pump(10s), InputHookSession::PumpOutcome::Idle);

  user().focused_window();
  user().key(XK_Shift_R, true);
  user().tap(XK_a);
  user().key(XK_Shift_R, false);
  user().tap(XK_Control_R);
  user().button(3, true);
  user().button(3, false);
  const auto scan = [&](unsigned long keysym) { return static_cast<std::uint16_t>(user().keycode(keysym) - 8); };
  const std::vector<KeyInput> expected_keys = {
      {0xA1, scan(XK_Shift_R), true, false, true},    {'A', scan(XK_a), true, false, true},
      {'A', scan(XK_a), false, false, true},          {0xA1, scan(XK_Shift_R), false, false, true},
      {0xA3, scan(XK_Control_R), true, true, true},   {0xA3, scan(XK_Control_R), false, true, true},
  };
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while ((keys_heard.size() < expected_keys.size() || mouse_heard.size() < 2) && std::chrono::steady_clock::now() < deadline) {
    (void)session->pump(100ms);
  }
  EXPECT_EQ(keys_heard, expected_keys);
  EXPECT_EQ(mouse_heard, (std::vector<MouseInput>{{MouseAction::Down, MouseButton::Right, 0, true},
                                                  {MouseAction::Up, MouseButton::Right, 0, true}}));
  // The hook asked to swallow the A; X takes nothing on the procedure's word
  // (only the combinations the session was told beforehand), so the window got it.
  EXPECT_EQ(user().typed_text("A"), "A");
}

// The keys a hook heard, "E down", modifiers and lock keys left out; of
// those, which it heard go down and not yet up.
class HeardKeys {
 public:
  KeyHookProc proc() {
    return [this](const KeyInput& in) {
      const auto vk = in.virtual_key;
      const bool modifier = (vk >= 0x10 && vk <= 0x12) || (vk >= 0xA0 && vk <= 0xA5) || vk == 0x14 || vk == 0x90;
      if (modifier && in.down) held_.insert(vk);
      if (modifier && !in.down) held_.erase(vk);
      if (!modifier) heard_.push_back(fmt::format("{} {}", key_name(vk), in.down ? "down" : "up"));
      // What the procedure says counts for nothing on X: the list given to
      // the session decides what is held back.
      return HookDecision::Pass;
    };
  }
  // What the session's hook heard once `count` keys came (or 5 s passed); clears.
  std::vector<std::string> take(InputHookSession& session, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (heard_.size() < count && std::chrono::steady_clock::now() < deadline) (void)session.pump(100ms);
    return std::exchange(heard_, {});
  }
  const std::set<std::uint16_t>& modifiers_held() const { return held_; }

 private:
  static std::string key_name(std::uint16_t vk) {
    if (vk >= 'A' && vk <= 'Z') return std::string(1, static_cast<char>(vk));
    return fmt::format("0x{:02x}", vk);
  }
  std::vector<std::string> heard_;
  std::set<std::uint16_t> held_;
};

// One press of a key with modifiers held and, given, a lock key switched on
// around it, as a user makes it.
struct Keystroke {
  const char* name;
  std::vector<unsigned long> modifiers;
  unsigned long key;
  std::string reaches_window;  // what the focused window types of it
  unsigned long lock = 0;
  bool modifiers_first = false;  // the modifiers let go before the key
};

void press(test_support::XTestClient& user, const Keystroke& p) {
  if (p.lock) user.tap(p.lock);
  for (auto m : p.modifiers) user.key(m, true);
  user.key(p.key, true);
  if (!p.modifiers_first) user.key(p.key, false);
  for (auto m = p.modifiers.rbegin(); m != p.modifiers.rend(); ++m) user.key(*m, false);
  if (p.modifiers_first) user.key(p.key, false);
  if (p.lock) user.tap(p.lock);
}

constexpr std::uint8_t kCtrlShift = kShortcutControl | kShortcutShift;

// The review test's fault: the hook swallows Ctrl+Shift+E, and the editor
// with the focus got it all the same. Now the session grabs what its hook
// swallows: those combinations reach this program only, whatever the lock
// keys or the side of the modifiers, while the hook hears every press and
// release; the same key with other modifiers and every other key reach the
// window. A changed list frees what it no longer names, and so does the
// session's end.
TEST_F(X11RawEvents, AHookSessionHoldsBackTheCombinationsItsHookSwallows) {
  X11InputHooks hooks(display(), std::make_shared<OwnInputLedger>());
  auto session = hooks.open_session();
  HeardKeys heard;
  ASSERT_TRUE(session->install_keyboard_hook(heard.proc()).ok());
  user().focused_window();
  std::string typed;
  // Each press is followed by a plain M: the window gets its keys in order,
  // so once the M came, whatever the press typed there had come.
  auto check = [&](const std::vector<Keystroke>& presses) {
    for (const auto& p : presses) {
      SCOPED_TRACE(p.name);
      press(user(), p);
      user().tap(XK_m);
      const std::string key(1, static_cast<char>(std::toupper(static_cast<unsigned char>(XKeysymToString(p.key)[0]))));
      EXPECT_EQ(heard.take(*session, 4), (std::vector<std::string>{key + " down", key + " up", "M down", "M up"}));
      // The modifiers let go while the grab had the keyboard were heard too.
      EXPECT_TRUE(heard.modifiers_held().empty());
      typed += p.reaches_window + "m";
      EXPECT_EQ(user().typed_text(typed), typed);
    }
  };

  ASSERT_TRUE(session->set_swallowed_keys({{'E', false, kCtrlShift}, {'R', false, kShortcutAlt}}).ok());
  check({
      {"the hotkey", {XK_Control_L, XK_Shift_L}, XK_e, ""},
      {"the hotkey, caps lock on", {XK_Control_L, XK_Shift_L}, XK_e, "", XK_Caps_Lock},
      {"the hotkey, num lock on", {XK_Shift_L, XK_Control_L}, XK_e, "", XK_Num_Lock},
      {"the hotkey on the right-hand modifiers", {XK_Control_R, XK_Shift_R}, XK_e, ""},
      {"the hotkey, its modifiers let go first", {XK_Control_L, XK_Shift_L}, XK_e, "", 0, true},
      {"the other hotkey", {XK_Alt_L}, XK_r, ""},
      {"the key alone", {}, XK_e, "e"},
      {"the key with fewer modifiers", {XK_Control_L}, XK_e, "\x05"},
      {"the key with more modifiers", {XK_Control_L, XK_Shift_L, XK_Alt_L}, XK_e, "\x05"},
      {"another key with the hotkey's modifiers", {XK_Control_L, XK_Shift_L}, XK_w, "\x17"},
      {"the other hotkey's key with Shift", {XK_Shift_L}, XK_r, "R"},
  });

  // A binding changed: Ctrl+Shift+W replaces Ctrl+Shift+E, and Alt+R goes.
  ASSERT_TRUE(session->set_swallowed_keys({{'W', false, kCtrlShift}}).ok());
  check({
      {"the old hotkey", {XK_Control_L, XK_Shift_L}, XK_e, "\x05"},
      {"the new hotkey", {XK_Control_L, XK_Shift_L}, XK_w, ""},
      {"the hotkey removed", {XK_Alt_L}, XK_r, "r"},
  });
  ASSERT_TRUE(session->set_swallowed_keys({}).ok());
  check({{"nothing held back", {XK_Control_L, XK_Shift_L}, XK_w, "\x17"}});

  // The session's end frees what it held back.
  ASSERT_TRUE(session->set_swallowed_keys({{'E', false, kCtrlShift}}).ok());
  session.reset();
  press(user(), {"after the session", {XK_Control_L, XK_Shift_L}, XK_e, "\x05"});
  typed += "\x05";
  EXPECT_EQ(user().typed_text(typed), typed);
}

// A hook session pumped on a thread of its own, as the program's hook thread
// pumps it, while the test types from another; its pumping can be held up a
// while, as on a loaded machine. What its hook hears, as HeardKeys tells it,
// is handed over under a lock.
class PumpedHookSession {
 public:
  PumpedHookSession(const std::string& display, std::shared_ptr<OwnInputLedger> ledger,
                    std::vector<SwallowedKey> swallowed)
      : hooks_(display, std::move(ledger)) {
    thread_ = std::move(spawn_named("test-hook-pump", [this, swallowed] { run(swallowed); })).value();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return session_ != nullptr; });
  }
  ~PumpedHookSession() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      stalled_ = false;
      session_->interrupt();
    }
    changed_.notify_all();
    (void)thread_.join();
  }
  Status started() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  // Returns once the thread has stopped pumping, until resume().
  void stall() {
    std::unique_lock lock(mutex_);
    stalled_ = true;
    session_->interrupt();
    changed_.wait(lock, [&] { return parked_; });
  }
  void resume() {
    {
      std::lock_guard lock(mutex_);
      stalled_ = false;
    }
    changed_.notify_all();
  }
  // Once `count` keys came (or 30 s passed, a hang); clears.
  std::vector<std::string> take(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 30s, [&] { return heard_.size() >= count; });
    return std::exchange(heard_, {});
  }
  std::set<std::uint16_t> modifiers_held() {
    std::lock_guard lock(mutex_);
    return modifiers_held_;
  }

 private:
  void run(const std::vector<SwallowedKey>& swallowed) {
    auto session = hooks_.open_session();
    HeardKeys heard;
    Status started = session->install_keyboard_hook(heard.proc());
    if (started) started = session->set_swallowed_keys(swallowed);
    {
      std::lock_guard lock(mutex_);
      started_ = started;
      session_ = session.get();
    }
    changed_.notify_all();
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        parked_ = stalled_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !stalled_; });
        parked_ = false;
        if (stop_) break;
      }
      (void)session->pump(100ms);
      auto keys = heard.take(*session, 0);
      std::lock_guard lock(mutex_);
      modifiers_held_ = heard.modifiers_held();
      if (keys.empty()) continue;
      heard_.insert(heard_.end(), keys.begin(), keys.end());
      changed_.notify_all();
    }
  }

  X11InputHooks hooks_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  bool stalled_ = false;
  bool parked_ = false;
  Status started_;
  InputHookSession* session_ = nullptr;
  std::vector<std::string> heard_;
  std::set<std::uint16_t> modifiers_held_;
  Thread thread_;
};

// While a held-back hotkey is down, the user's other keys and the keys this
// program types reach the window, as on a system whose hook swallows just the
// hotkey's own key; the hotkey's auto-repeat stays held back.
TEST_F(X11RawEvents, WhileAHeldBackHotkeyIsDownEveryOtherKeyReachesTheWindow) {
  auto ledger = std::make_shared<OwnInputLedger>();
  // Pumped all along, as the program's hook thread is: each repeat of the
  // held hotkey's key waits for the session.
  PumpedHookSession session(display(), ledger, {{'R', false, kShortcutAlt}});
  ASSERT_TRUE(session.started().ok()) << session.started().error();
  auto keys = X11KeySynthesizer::open(display(), ledger);
  ASSERT_TRUE(keys.ok()) << keys.error();
  user().focused_window();

  user().set_auto_repeat(30000, 1000);  // nothing repeats while the keys below are typed
  user().key(XK_Alt_L, true);
  user().key(XK_r, true);
  EXPECT_EQ(session.take(1), (std::vector<std::string>{"R down"}));
  user().tap(XK_x);
  ASSERT_TRUE((*keys)->type_text("yz").ok());
  EXPECT_EQ(user().typed_text("xyz"), "xyz");
  user().key(XK_r, false);
  user().key(XK_Alt_L, false);

  // Held long enough for the server to repeat it many times.
  user().set_auto_repeat(10, 10);
  user().key(XK_Alt_L, true);
  user().key(XK_r, true);
  // The hook heard the keys typed while the hotkey was down, the program's as
  // typed text; the server's repeats it never hears.
  EXPECT_EQ(session.take(8), (std::vector<std::string>{"X down", "X up", "0xe7 down", "0xe7 up", "0xe7 down",
                                                               "0xe7 up", "R up", "R down"}));
  user().wait_for_server_time(user().server_time(), 100);
  user().key(XK_r, false);
  user().key(XK_Alt_L, false);
  user().set_auto_repeat(660, 40);  // the server's own
  user().tap(XK_m);
  EXPECT_EQ(user().typed_text("xyzm"), "xyzm");
  EXPECT_EQ(session.take(3), (std::vector<std::string>{"R up", "M down", "M up"}));
  EXPECT_TRUE(session.modifiers_held().empty());
}

// Push to talk on Ctrl+Space, held while the program types live: the Space
// the server repeats meanwhile reaches no window, whether the Ctrl is down,
// let go by the program around its keys, or let go by the hand first; no key
// the program types while the grab of a repeat is not ended yet (the hook's
// thread lags on a loaded machine) goes astray; and a key the program types
// on the Space's own key right after the hand let go of it, before the hook
// heard that, reaches the window. While the Space is held, the hook hears
// only its press and the program's keys, as typed text.
TEST_F(X11RawEvents, AHeldBackHotkeysAutoRepeatReachesNoWindowAndTakesNoKeyOfTheProgram) {
  auto ledger = std::make_shared<OwnInputLedger>();
  PumpedHookSession session(display(), ledger, {{0x20, false, kShortcutControl}});
  ASSERT_TRUE(session.started().ok()) << session.started().error();
  auto keys = X11KeySynthesizer::open(display(), ledger);
  ASSERT_TRUE(keys.ok()) << keys.error();
  user().focused_window();
  // Time for the server to repeat the Space several times.
  const auto repeats = [&] { user().wait_for_server_time(user().server_time(), 30); };

  user().set_auto_repeat(5, 5);
  user().key(XK_Control_L, true);
  user().key(XK_space, true);
  EXPECT_EQ(session.take(1), (std::vector<std::string>{"0x20 down"}));
  session.stall();
  repeats();
  ASSERT_TRUE((*keys)->type_text("ab").ok());
  session.resume();
  ASSERT_TRUE((*keys)->with_modifiers_cleared([&] {
                repeats();
                return (*keys)->type_text("c");
              }).ok());
  user().key(XK_Control_L, false);
  repeats();
  EXPECT_EQ(user().typed_text("abc"), "abc");
  EXPECT_EQ(session.take(6), (std::vector<std::string>{"0xe7 down", "0xe7 up", "0xe7 down", "0xe7 up", "0xe7 down",
                                                       "0xe7 up"}));
  // The user's keys come from the XTEST device here, as the program's do, so
  // what the hook hears of the Space's own key from now on is not told apart.
  session.stall();
  user().key(XK_space, false);
  ASSERT_TRUE((*keys)->type_text(" d").ok());
  session.resume();
  user().set_auto_repeat(660, 40);  // the server's own
  user().tap(XK_m);
  EXPECT_EQ(user().typed_text("abc dm"), "abc dm");
}

// The grab a held-back hotkey starts is ended at once, so a second held-back
// combination pressed while the first is still down (the cancel key with the
// dictation hotkey's Ctrl) is held back by its own grab.
TEST_F(X11RawEvents, ACombinationHeldBackWhileAnotherHotkeyIsDownIsHeldBackToo) {
  X11InputHooks hooks(display(), std::make_shared<OwnInputLedger>());
  auto session = hooks.open_session();
  HeardKeys heard;
  ASSERT_TRUE(session->install_keyboard_hook(heard.proc()).ok());
  user().focused_window();
  // Ctrl+Space, and Escape alone and with Ctrl.
  const std::vector<SwallowedKey> held_back = {
      {0x20, false, kShortcutControl}, {0x1B, false, 0}, {0x1B, false, kShortcutControl}};
  ASSERT_TRUE(session->set_swallowed_keys(held_back).ok());
  user().key(XK_Control_L, true);
  user().key(XK_space, true);
  // Heard, so the grab the hotkey started has been ended.
  EXPECT_EQ(heard.take(*session, 1), (std::vector<std::string>{"0x20 down"}));
  user().tap(XK_Escape);
  user().key(XK_space, false);
  user().key(XK_Control_L, false);
  user().tap(XK_m);
  EXPECT_EQ(heard.take(*session, 5), (std::vector<std::string>{"0x1b down", "0x1b up", "0x20 up", "M down", "M up"}));
  EXPECT_EQ(user().typed_text("m"), "m");
}

// What cannot be held back is named; the rest is held back all the same, and
// a later list tries again.
TEST_F(X11RawEvents, AHookSessionNamesTheCombinationsItCannotHoldBack) {
  X11InputHooks hooks(display(), std::make_shared<OwnInputLedger>());
  auto session = hooks.open_session();
  HeardKeys heard;
  ASSERT_TRUE(session->install_keyboard_hook(heard.proc()).ok());
  user().focused_window();
  Display* other = user().display().get();
  const unsigned t = user().keycode(XK_t);
  XGrabKey(other, t, ControlMask | ShiftMask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);

  const std::vector<SwallowedKey> keys = {{'T', false, kCtrlShift}, {'E', false, kCtrlShift}, {0xA2, false, 0}};
  auto refused = session->set_swallowed_keys(keys);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "shift+control+t is taken by another program; Control_L is a modifier key");
  press(user(), {"held back", {XK_Control_L, XK_Shift_L}, XK_e, ""});
  user().tap(XK_m);
  EXPECT_EQ(user().typed_text("m"), "m");

  XUngrabKey(other, t, ControlMask | ShiftMask, DefaultRootWindow(other));
  XSync(other, False);
  refused = session->set_swallowed_keys(keys);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Control_L is a modifier key");
  press(user(), {"held back now", {XK_Control_L, XK_Shift_L}, XK_t, ""});
  user().tap(XK_m);
  EXPECT_EQ(user().typed_text("mm"), "mm");
  EXPECT_EQ(heard.take(*session, 8), (std::vector<std::string>{"E down", "E up", "M down", "M up", "T down", "T up",
                                                                "M down", "M up"}));
}

// Text the program types shows to its own listeners as Windows shows typed
// characters (the packet key), so the keys that happened to carry it never
// look like the user's key combinations; keys it presses by code, and every
// key of the user's, show as themselves. All of them are synthetic here.
TEST_F(X11RawEvents, TheProgramsOwnTypedTextReachesItsListenersAsThePacketKey) {
  auto ledger = std::make_shared<OwnInputLedger>();
  X11InputHooks hooks(display(), ledger);
  X11RawInput raw(display(), ledger);
  auto session = hooks.open_session();
  std::vector<KeyInput> heard;
  ASSERT_TRUE(session->install_keyboard_hook([&](const KeyInput& in) {
    heard.push_back(in);
    return HookDecision::Pass;
  }).ok());
  auto raw_session = raw.open_raw_session();
  ASSERT_TRUE(raw_session.ok()) << raw_session.error();
  ASSERT_TRUE((*raw_session)->register_keyboard().ok());
  auto keys = X11KeySynthesizer::open(display(), ledger);
  ASSERT_TRUE(keys.ok()) << keys.error();

  user().focused_window();
  ASSERT_TRUE((*keys)->type_text("Ab").ok());  // Shift, a, b on the keyboard's own keys
  ASSERT_TRUE((*keys)->click(keys::kReturn).ok());
  user().tap(XK_a);
  const auto scan = [&](unsigned long keysym) { return static_cast<std::uint16_t>(user().keycode(keysym) - 8); };
  const KeyInput packet_down{kTypedTextKey, 0, true, false, true}, packet_up{kTypedTextKey, 0, false, false, true};
  const std::vector<KeyInput> expected = {
      packet_down, packet_down, packet_up, packet_up, packet_down, packet_up,
      {0x0D, scan(XK_Return), true, false, true}, {0x0D, scan(XK_Return), false, false, true},
      {'A', scan(XK_a), true, false, true},       {'A', scan(XK_a), false, false, true},
  };
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (heard.size() < expected.size() && std::chrono::steady_clock::now() < deadline) (void)session->pump(100ms);
  EXPECT_EQ(heard, expected);

  std::vector<RawInput> raw_heard;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    auto next = (*raw_session)->next();
    ASSERT_TRUE(next.has_value());
    raw_heard.push_back(*next);
  }
  std::vector<RawInput> raw_expected;
  for (const auto& k : expected) raw_expected.push_back(RawKeyInput{k.virtual_key, k.scan_code, !k.down, true});
  EXPECT_EQ(raw_heard, raw_expected);
  EXPECT_EQ(user().typed_text("Ab\ra"), "Ab\ra");
}

// The user holds Ctrl (a push-to-talk hotkey) while the program types: the
// listeners hear the user's Ctrl and the program's text, never the program
// letting go of the Ctrl around the text or giving it back, so a hotkey held
// with it stays held.
TEST_F(X11RawEvents, ListenersDoNotHearTheUsersModifiersLetGoAroundTheText) {
  auto ledger = std::make_shared<OwnInputLedger>();
  X11InputHooks hooks(display(), ledger);
  auto session = hooks.open_session();
  std::vector<KeyInput> heard;
  ASSERT_TRUE(session->install_keyboard_hook([&](const KeyInput& in) {
    heard.push_back(in);
    return HookDecision::Pass;
  }).ok());
  auto keys = X11KeySynthesizer::open(display(), ledger);
  ASSERT_TRUE(keys.ok()) << keys.error();

  user().focused_window();
  user().key(XK_Control_L, true);
  ASSERT_TRUE((*keys)->type_text("w").ok());
  user().key(XK_Control_L, false);
  const auto ctrl_scan = static_cast<std::uint16_t>(user().keycode(XK_Control_L) - 8);
  const std::vector<KeyInput> expected = {
      {0xA2, ctrl_scan, true, false, true},
      {kTypedTextKey, 0, true, false, true},
      {kTypedTextKey, 0, false, false, true},
      {0xA2, ctrl_scan, false, false, true},
  };
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (heard.size() < expected.size() && std::chrono::steady_clock::now() < deadline) (void)session->pump(100ms);
  (void)session->pump(200ms);  // nothing more comes
  EXPECT_EQ(heard, expected);
  EXPECT_EQ(user().typed_text("w"), "w");
}

class X11Typing : public XServerTest {
 protected:
  void SetUp() override {
    XServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto keys = X11KeySynthesizer::open(display(), std::make_shared<OwnInputLedger>());
    ASSERT_TRUE(keys.ok()) << keys.error();
    keys_ = std::move(keys).value();
    user().focused_window();
  }
  std::shared_ptr<X11KeySynthesizer> keys_;
};

TEST_F(X11Typing, TextArrivesExactlyInAnOrdinaryXClient) {
  struct Case {
    const char* name;
    std::string text;
    std::string received;
    bool caps_lock = false;
  };
  const Case cases[] = {
      {"keys of the keyboard", "Hello, World! (x=1; y_2) ~`", "Hello, World! (x=1; y_2) ~`"},
      {"characters no key carries", "Wörld — 3×4 ✓ 日本語 😀 € é", "Wörld — 3×4 ✓ 日本語 😀 € é"},
      {"again, now on the keys they were put on", "✓ 日本語 ✓", "✓ 日本語 ✓"},
      {"caps lock on", "MiXed CaSe ß", "MiXed CaSe ß", true},
      {"a line break of two characters is one Return", "a\r\nb\tc", "a\rb\tc"},
  };
  std::string all;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.caps_lock) user().tap(XK_Caps_Lock);
    ASSERT_TRUE(keys_->type_text(c.text).ok());
    if (c.caps_lock) user().tap(XK_Caps_Lock);
    all += c.received;
    EXPECT_EQ(user().typed_text(all), all);
  }
}

// Whether the server's keyboard, as every application reads it, has the key down.
bool server_has_down(test_support::XTestClient& user, unsigned long keysym) {
  char keys[32] = {};
  XQueryKeymap(user.display().get(), keys);
  const unsigned code = user.keycode(keysym);
  return (keys[code / 8] & (1 << (code % 8))) != 0;
}

// The user's hand on modifier keys (a hotkey's, AltGr, a Shift) while the
// program types, or on the key of one of its characters (the Space of a
// push-to-talk hotkey): the text arrives as itself, and afterwards the
// server has down exactly what the hand holds.
TEST_F(X11Typing, TextArrivesAsItselfWhateverKeysTheUserHolds) {
  struct Case {
    const char* name;
    std::vector<unsigned long> held;
    std::string typed_by_the_hand;
  };
  const Case cases[] = {
      {"ctrl", {XK_Control_L}, ""},
      {"shift", {XK_Shift_L}, ""},
      {"alt and the right shift", {XK_Alt_L, XK_Shift_R}, ""},
      {"super and altgr", {XK_Super_L, XK_ISO_Level3_Shift}, ""},
      {"space", {XK_space}, " "},
  };
  user().set_auto_repeat(30000, 1000);  // nothing the hand holds repeats meanwhile
  const std::string text = "hello, World 1";
  std::string all;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto sym : c.held) {
      ASSERT_NE(user().keycode(sym), 0u) << "the server's keyboard has no such key";
      user().key(sym, true);
    }
    all += c.typed_by_the_hand;
    ASSERT_TRUE(keys_->type_text(text).ok());
    all += text;
    EXPECT_EQ(user().typed_text(all), all);
    for (auto sym : c.held) {
      EXPECT_TRUE(server_has_down(user(), sym)) << "not given back";
      user().key(sym, false);
      EXPECT_FALSE(server_has_down(user(), sym));
    }
  }
  user().set_auto_repeat(660, 40);  // the server's own
}

// Keys run with the modifiers cleared are exactly their own, and a modifier
// the user lets go meanwhile is not pressed again for them.
TEST_F(X11Typing, KeysRunWithTheModifiersClearedAreExactlyTheirOwn) {
  user().key(XK_Shift_L, true);
  ASSERT_TRUE(keys_->with_modifiers_cleared([&] { return keys_->click(keys::letter('q')); }).ok());
  EXPECT_EQ(user().typed_text("q"), "q");
  EXPECT_TRUE(server_has_down(user(), XK_Shift_L));
  ASSERT_TRUE(keys_->click(keys::letter('q')).ok());  // as it is: the user's Shift+Q
  EXPECT_EQ(user().typed_text("qQ"), "qQ");

  user().key(XK_Control_L, true);
  ASSERT_TRUE(keys_->with_modifiers_cleared([&] {
                user().key(XK_Shift_L, false);
                user().key(XK_Control_L, false);
                return keys_->type_text("c");
              }).ok());
  EXPECT_EQ(user().typed_text("qQc"), "qQc");
  EXPECT_FALSE(server_has_down(user(), XK_Shift_L));
  EXPECT_FALSE(server_has_down(user(), XK_Control_L));
  // Nothing of ours is left on the keyboard that would swallow our next
  // press: the program's own Shift still shifts.
  ASSERT_TRUE(keys_->press(keys::kShift).ok());
  ASSERT_TRUE(keys_->click(keys::letter('q')).ok());
  ASSERT_TRUE(keys_->release(keys::kShift).ok());
  EXPECT_EQ(user().typed_text("qQcQ"), "qQcQ");
}

TEST_F(X11Typing, KeysPressedByVirtualKeyReachTheWindow) {
  ASSERT_TRUE(keys_->click(keys::letter('q')).ok());
  ASSERT_TRUE(keys_->press(keys::kShift).ok());
  ASSERT_TRUE(keys_->click(keys::letter('q')).ok());
  ASSERT_TRUE(keys_->release(keys::kShift).ok());
  ASSERT_TRUE(keys_->click(keys::kTab).ok());
  EXPECT_EQ(user().typed_text("qQ\t"), "qQ\t");
  auto unknown = keys_->click(0xFF);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "the virtual key 0xff has no key on this system");
}

}  // namespace
}  // namespace murmex::platform::x11
