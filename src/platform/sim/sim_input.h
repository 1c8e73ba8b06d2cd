// The simulated keyboard and mouse of the desktop: the user's key and button
// transitions (and synthetic input echoed back, flagged as injected) pass the
// system-wide hooks first, newest hook first, each deciding on its own thread
// whether to swallow; what is left is seen by the raw-input watchers, reaches
// the global-shortcut registry, and what that does not take reaches the
// focused application, whose input the simulation records. Key translation
// follows a US keyboard layout.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/global_shortcuts.h"
#include "platform/input_hooks.h"
#include "platform/raw_input.h"

namespace murmex::platform::sim {

// Common virtual keys, for tests that press them.
namespace vk {
inline constexpr std::uint16_t kBack = 0x08, kTab = 0x09, kReturn = 0x0D, kShift = 0x10, kControl = 0x11,
                               kMenu = 0x12, kEscape = 0x1B, kSpace = 0x20, kDelete = 0x2E, kLeftWin = 0x5B,
                               kRightWin = 0x5C, kLeftShift = 0xA0, kRightShift = 0xA1, kLeftControl = 0xA2,
                               kRightControl = 0xA3, kLeftMenu = 0xA4, kRightMenu = 0xA5, kF1 = 0x70,
                               kCapital = 0x14, kInsert = 0x2D, kLeft = 0x25, kRight = 0x27,
                               kPeriod = 0xBE, kVolumeUp = 0xAF;
constexpr std::uint16_t letter(char c) { return static_cast<std::uint16_t>(c >= 'a' ? c - 'a' + 'A' : c); }
}  // namespace vk

class SimInput final : public InputHooks, public GlobalShortcutService, public RawInputSource {
 public:
  SimInput() = default;
  ~SimInput() override;
  SimInput(const SimInput&) = delete;
  SimInput& operator=(const SimInput&) = delete;

  // ---- InputHooks
  std::unique_ptr<InputHookSession> open_session() override;

  // ---- GlobalShortcutService: a hotkey fires when its key goes down while
  // exactly its modifiers are held (auto-repeat fires nothing more), and is
  // released with its key. Both transitions are taken from the application.
  bool is_registered(const ShellHotkey& hotkey) override;
  Status register_hotkey(const ShellHotkey& hotkey, Callback callback) override;
  Status unregister_hotkey(const ShellHotkey& hotkey) override;

  // ---- RawInputSource: every transition no hook swallowed is queued to each
  // session registered for its kind, in order.
  Result<std::unique_ptr<RawInputSession>> open_raw_session() override;
  Status post_quit(std::uint32_t thread_id) override;
  std::optional<char16_t> key_to_text(std::uint16_t virtual_key, std::uint16_t scan_code,
                                      const KeyStateTable& key_state) override;
  // The keys down now as the applications see them: the user's and the
  // synthetic ones, a synthetic release of a key the user holds included.
  // Shift, Ctrl and Alt (0x10 to 0x12) stand for either side, as in the
  // system's own key state.
  bool key_down(std::uint16_t virtual_key) const override;
  // The keys down now as the applications see them, each as it went down
  // (0xA2, not 0x11, for the left Ctrl).
  std::set<std::uint16_t> keys_down() const;
  // The keys the user's hand holds, synthetic transitions aside.
  std::set<std::uint16_t> keys_held_by_user() const;
  // While set, registering that device fails.
  void fail_raw_mouse(std::optional<std::string> message);
  void fail_raw_keyboard(std::optional<std::string> message);
  // Waits until exactly `count` raw-input sessions have the keyboard registered.
  bool wait_for_raw_keyboards(std::size_t count, std::chrono::nanoseconds limit = std::chrono::seconds(10)) const;
  // Waits until every raw-input session has taken all input queued to it so
  // far and come back for more (or ended).
  bool wait_for_raw_input_idle(std::chrono::nanoseconds limit = std::chrono::seconds(10)) const;
  // Types the text as key presses and releases of a US layout (Shift where needed).
  void type(std::string_view ascii);

  // ---- the user's hands. Each call returns once every hook has decided on
  // the transition and, unless one swallowed it, the shortcuts and the
  // application have had it. Transitions are handled one at a time, in order;
  // one made from inside a hook or shortcut callback is queued behind the
  // current one.
  void key(KeyInput input);
  void press(std::uint16_t virtual_key, bool extended = false);
  void release(std::uint16_t virtual_key, bool extended = false);
  void tap(std::uint16_t virtual_key);
  void mouse(MouseInput input);
  void click(MouseButton button, std::uint16_t x_button = 0);

  // ---- synthetic input (what the program's key synthesis sends) comes back
  // through the hooks like the user's, flagged as injected.
  void inject(KeyInput input);
  // Synthetic input that reaches only the application, in order with the
  // rest: the key state changes and the application gets the transition,
  // while the hooks, raw input and shortcuts never hear it (the modifiers
  // the key synthesis lets go around its text, and gives back after it).
  void inject_for_application(KeyInput input);

  // ---- what the focused application received
  std::vector<KeyInput> app_keys() const;
  std::vector<MouseInput> app_mouse() const;
  void clear_app_input();

  // ---- hooks
  // Number of threads with a keyboard hook installed.
  std::size_t keyboard_hooks() const;
  // Waits until exactly `count` threads have one.
  bool wait_for_keyboard_hooks(std::size_t count, std::chrono::nanoseconds limit = std::chrono::seconds(10)) const;
  // While set, installing that hook fails with `message`.
  void fail_keyboard_hook(std::optional<std::string> message);
  void fail_mouse_hook(std::optional<std::string> message);
  // Gives hooks the system's own time limit: a transition waits that long
  // (in real time) for one hook before passing it on. Without it, a
  // transition waits until the hook has decided or its session has ended, so
  // a busy machine that is slow to run the hook's thread never loses a key;
  // only a test that plays a hung hook sets a limit.
  void set_hook_timeout(std::chrono::milliseconds timeout);

  // ---- global shortcuts
  std::vector<ShellHotkey> registered_hotkeys() const;
  // While set, registering fails with `message`.
  void fail_shortcut_registration(std::optional<std::string> message);

  // Internal: one thread's hooks and the transitions waiting for them.
  struct SessionCore;
  // Internal: one raw-input session's queue.
  struct RawCore;

 private:
  using Input = std::variant<KeyInput, MouseInput>;
  struct Registration {
    ShellHotkey hotkey;
    Callback callback;
    bool pressed = false;
  };

  void submit(Input input, bool application_only = false);
  void deliver(const Input& input, bool application_only);
  bool pass_hooks(const Input& input);
  bool pass_shortcuts(const KeyInput& input);
  std::uint8_t held_modifiers() const;  // with mutex_ held
  void forget(const SessionCore* core);
  friend class SimHookSession;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::shared_ptr<SessionCore>> sessions_;  // installation order
  void feed_raw_input(const Input& input);
  std::shared_ptr<std::vector<std::shared_ptr<RawCore>>> raw_sessions_;  // guarded by raw_mutex_
  mutable std::mutex raw_mutex_;
  mutable std::condition_variable raw_changed_;
  std::optional<std::string> raw_mouse_failure_, raw_keyboard_failure_;
  std::uint32_t next_raw_thread_ = 1000;
  friend class SimRawSession;
  std::optional<std::string> keyboard_failure_;
  std::optional<std::string> mouse_failure_;
  std::optional<std::chrono::milliseconds> hook_timeout_;
  std::vector<Registration> registrations_;
  std::optional<std::string> registration_failure_;
  std::set<std::uint16_t> held_keys_;      // as the applications see them
  std::set<std::uint16_t> held_by_user_;  // the user's hand only
  std::vector<KeyInput> app_keys_;
  std::vector<MouseInput> app_mouse_;

  // Delivery: one thread at a time drains the queue; the others wait for
  // their own transition's turn to be over.
  struct Queued {
    std::uint64_t ticket;
    Input input;
    bool application_only;
  };
  std::deque<Queued> queue_;
  std::uint64_t submitted_ = 0;
  std::uint64_t delivered_ = 0;
  std::optional<std::thread::id> deliverer_;
};

}  // namespace murmex::platform::sim
