#include "shortcuts/hotkeys/keyboard_listener.h"

#include <algorithm>
#include <chrono>

#include "common/log.h"
#include "platform/global_shortcuts.h"

namespace murmex::shortcuts::hotkeys {
namespace {

constexpr const char* kHotkeysLogTarget = "murmex_app_lib::hotkeys";
// How long the hook thread waits for input before it looks at its running
// flag again; stop() interrupts the wait, so this only bounds a missed wake.
constexpr auto kPumpWait = std::chrono::milliseconds(10);

std::optional<Key> mouse_key(const platform::MouseInput& input, Modifiers held) {
  using platform::MouseButton;
  switch (input.button) {
    // Plain clicks are the user's everyday clicking: only a click with a
    // modifier held can belong to a hotkey.
    case MouseButton::Left: return held.empty() ? std::nullopt : std::optional(Key::MouseLeft);
    case MouseButton::Right: return held.empty() ? std::nullopt : std::optional(Key::MouseRight);
    case MouseButton::Middle: return Key::MouseMiddle;
    case MouseButton::X:
      if (input.x_button == 1) return Key::MouseX1;
      if (input.x_button == 2) return Key::MouseX2;
      return std::nullopt;
    case MouseButton::None: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::uint32_t modifier_flag_of_virtual_key(std::uint16_t virtual_key) {
  switch (virtual_key) {
    case 0x10: case 0xA0: return Modifiers::SHIFT_LEFT;
    case 0xA1: return Modifiers::SHIFT_RIGHT;
    case 0x11: case 0xA2: return Modifiers::CTRL_LEFT;
    case 0xA3: return Modifiers::CTRL_RIGHT;
    case 0x12: case 0xA4: return Modifiers::OPT_LEFT;
    case 0xA5: return Modifiers::OPT_RIGHT;
    case 0x5B: return Modifiers::CMD_LEFT;
    case 0x5C: return Modifiers::CMD_RIGHT;
    default: return 0;
  }
}

std::vector<platform::SwallowedKey> swallowed_keys_of(const std::vector<Hotkey>& hotkeys) {
  std::vector<platform::SwallowedKey> out;
  for (const auto& hotkey : hotkeys) {
    if (!hotkey.key || (hotkey.modifiers.bits & Modifiers::FN)) continue;
    std::uint8_t families = 0;
    if (hotkey.modifiers.bits & Modifiers::SHIFT) families |= platform::kShortcutShift;
    if (hotkey.modifiers.bits & Modifiers::CTRL) families |= platform::kShortcutControl;
    if (hotkey.modifiers.bits & Modifiers::OPT) families |= platform::kShortcutAlt;
    if (hotkey.modifiers.bits & Modifiers::CMD) families |= platform::kShortcutSuper;
    if (*hotkey.key == Key::KeypadEnter) out.push_back({0x0D, true, families});
    for (std::uint16_t vk = 1; vk < 256; ++vk) {
      if (key_from_virtual_key(vk, false) == hotkey.key) out.push_back({vk, false, families});
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void ListenerHook::update_swallowed_keys(platform::InputHookSession& session) {
  if (!blocking_) return;
  std::vector<platform::SwallowedKey> keys;
  {
    auto guard = blocking_->mutex.lock();
    if (guard.poisoned() || given_generation_ == blocking_->generation) return;
    given_generation_ = blocking_->generation;
    keys = swallowed_keys_of(blocking_->hotkeys);
  }
  if (auto held_back = session.set_swallowed_keys(keys); !held_back.ok()) {
    LOG_WARN(kHotkeysLogTarget, "Some hotkeys also reach the application with the focus: {}", held_back.error());
  }
}

std::pair<bool, std::uint64_t> ListenerHook::blocks(Modifiers held, std::optional<Key> key) {
  if (!blocking_) return {false, 0};
  auto guard = blocking_->mutex.lock();
  if (guard.poisoned()) return {false, 0};
  for (const auto& hotkey : blocking_->hotkeys) {
    if (hotkey.key == key && modifiers_match(hotkey.modifiers, held)) return {true, blocking_->generation};
  }
  return {false, blocking_->generation};
}

platform::HookDecision ListenerHook::on_key(const platform::KeyInput& input) {
  using platform::HookDecision;
  if (const std::uint32_t flag = modifier_flag_of_virtual_key(input.virtual_key)) {
    Modifiers next = held_;
    if (input.down) {
      next.bits |= flag;
    } else {
      next.bits &= ~flag;
    }
    // A held modifier's auto-repeat, or the release of one never seen
    // pressed, changes nothing.
    if (next == held_) return HookDecision::Pass;
    held_ = next;
    const auto [block, generation] = blocks(held_, std::nullopt);
    events_.send(KeyEvent{held_, std::nullopt, input.down, Modifiers{flag}, generation});
    return block ? HookDecision::Swallow : HookDecision::Pass;
  }
  const auto key = key_from_virtual_key(input.virtual_key, input.extended);
  if (!key) return HookDecision::Pass;
  const auto [block, generation] = blocks(held_, key);
  events_.send(KeyEvent{held_, key, input.down, std::nullopt, generation});
  return block ? HookDecision::Swallow : HookDecision::Pass;
}

platform::HookDecision ListenerHook::on_mouse(const platform::MouseInput& input) {
  using platform::MouseAction;
  if (input.action != MouseAction::Down && input.action != MouseAction::Up) return platform::HookDecision::Pass;
  if (auto key = mouse_key(input, held_)) {
    const std::uint64_t generation = blocks(held_, key).second;  // buttons are never swallowed
    events_.send(KeyEvent{held_, key, input.action == MouseAction::Down, std::nullopt, generation});
  }
  return platform::HookDecision::Pass;
}

Expected<std::shared_ptr<KeyboardListener>, HotkeyError> KeyboardListener::create(
    platform::InputHooks& hooks, std::shared_ptr<BlockingTable> blocking) {
  std::shared_ptr<KeyboardListener> listener(new KeyboardListener());
  auto [events_tx, events_rx] = channel<KeyEvent>();
  listener->events_ = std::move(events_rx);
  auto [installed_tx, installed_rx] = oneshot<Status>();
  auto* self = listener.get();
  auto thread = spawn_named("murmex-hotkey-hook", [self, &hooks, events_tx = std::move(events_tx),
                                                   blocking = std::move(blocking),
                                                   installed_tx = std::move(installed_tx)]() mutable {
    self->run(hooks, std::move(events_tx), std::move(blocking), std::move(installed_tx));
  });
  if (!thread.ok()) return HotkeyError::of(HotkeyError::Kind::Platform, thread.error());
  {
    std::lock_guard lock(listener->thread_mutex_);
    listener->thread_ = std::move(thread).value();
  }
  auto installed = installed_rx.recv();
  if (!installed || !installed->ok()) {
    listener->stop();
    const std::string why = installed ? installed->error() : "the hook thread ended before installing its hooks";
    LOG_ERROR(kHotkeysLogTarget, "{}", why);
    return HotkeyError::of(HotkeyError::Kind::Platform, why);
  }
  return listener;
}

void KeyboardListener::run(platform::InputHooks& hooks, Sender<KeyEvent> events,
                           std::shared_ptr<BlockingTable> blocking, ReplySender<Status> installed) {
  // The hook state lives on this thread's stack: the procedures run here
  // only, inside pump(). The session is made after it and so goes first:
  // the hooks are removed before the state and its sending end go, which
  // ends the channel for the receiver.
  ListenerHook hook(std::move(events), std::move(blocking));
  auto session = hooks.open_session();
  if (auto status = session->install_keyboard_hook([&hook](const auto& in) { return hook.on_key(in); });
      !status.ok()) {
    installed.send(make_error("Failed to install keyboard hook: {}", status.error()));
    return;
  }
  if (auto status = session->install_mouse_hook([&hook](const auto& in) { return hook.on_mouse(in); });
      !status.ok()) {
    installed.send(make_error("Failed to install mouse hook: {}", status.error()));
    return;
  }
  {
    std::lock_guard lock(session_mutex_);
    session_ = session.get();
  }
  installed.send(Status{});
  while (running_.load()) {
    hook.update_swallowed_keys(*session);
    if (session->pump(kPumpWait) == platform::InputHookSession::PumpOutcome::Quit) break;
  }
  std::lock_guard lock(session_mutex_);
  session_ = nullptr;
}

KeyboardListener::~KeyboardListener() { stop(); }

void KeyboardListener::stop() {
  running_.store(false);
  {
    std::lock_guard lock(session_mutex_);
    if (session_) session_->interrupt();
  }
  std::lock_guard lock(thread_mutex_);
  if (thread_.joinable() && !thread_.is_current()) (void)thread_.join();
}

std::optional<KeyEvent> KeyboardListener::try_recv() { return events_.try_recv().first; }

std::optional<KeyEvent> KeyboardListener::recv() { return events_.recv(); }

}  // namespace murmex::shortcuts::hotkeys
