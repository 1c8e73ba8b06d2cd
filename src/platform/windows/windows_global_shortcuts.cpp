#include "platform/windows/windows_global_shortcuts.h"

#include <array>
#include <atomic>
#include <optional>
#include <utility>

#include "platform/windows/message_window.h"
#include "platform/windows/own_input.h"
#include "platform/windows/wide.h"
#include "platform/windows/win32_api.h"

namespace murmex::platform::windows {

namespace {

UINT system_modifiers(std::uint8_t modifiers) {
  UINT out = MOD_NOREPEAT;
  if (modifiers & kShortcutShift) out |= MOD_SHIFT;
  if (modifiers & kShortcutControl) out |= MOD_CONTROL;
  if (modifiers & kShortcutAlt) out |= MOD_ALT;
  if (modifiers & kShortcutSuper) out |= MOD_WIN;
  return out;
}

}  // namespace

// Lives on the window's thread, except the callbacks (under mutex).
struct WindowsGlobalShortcuts::Worker : std::enable_shared_from_this<Worker> {
  struct Registration {
    ShellHotkey hotkey;
    std::uint16_t virtual_key = 0;
    int system_id = 0;
    bool down = false;   // pressed and not released yet
    bool fired = false;  // that press was the user's and fired
  };

  PostToMain post;
  std::unique_ptr<MessageWindow> window;
  HHOOK hook = nullptr;
  std::mutex mutex;
  std::map<std::uint32_t, std::shared_ptr<Callback>> callbacks;
  // Window thread only.
  std::map<int, Registration> by_system_id;
  int next_system_id = 1;

  static inline std::atomic<Worker*> hooked{nullptr};

  // The callback is looked up when the job runs: one unregistered meanwhile
  // (or a service gone) is not called.
  void deliver(const ShellHotkey& hotkey, ShortcutState state) {
    (void)post([weak = weak_from_this(), hotkey, state] {
      auto self = weak.lock();
      if (!self) return;
      std::shared_ptr<Callback> callback;
      {
        std::lock_guard lock(self->mutex);
        auto found = self->callbacks.find(hotkey.id);
        if (found == self->callbacks.end()) return;
        callback = found->second;
      }
      (*callback)(hotkey, state);
    });
  }

  // The hook decides; the system's WM_HOTKEY is posted, and this thread
  // takes sent messages (the hook's calls) before posted ones, so a quick
  // release could be heard before the press it ends.
  bool on_message(UINT message, WPARAM, LPARAM) {
    if (message == WM_TIMER) {
      check_releases();
      return true;
    }
    return message == WM_HOTKEY;
  }

  // The system skips a low-level hook that answers late (a loaded machine),
  // and the release it skipped would leave the hotkey held for good: while
  // one is down, the key state is looked at too.
  static constexpr UINT_PTR kReleaseTimer = 1;
  static constexpr UINT kReleaseCheckMs = 50;

  void check_releases() {
    bool any_down = false;
    for (auto& [id, r] : by_system_id) {
      if (!r.down) continue;
      if ((GetAsyncKeyState(r.virtual_key) & 0x8000) != 0) {
        any_down = true;
        continue;
      }
      r.down = false;
      if (r.fired) deliver(r.hotkey, ShortcutState::Released);
    }
    if (!any_down) KillTimer(window->handle(), kReleaseTimer);
  }

  // The modifier families down now, in the hook: the key state before the
  // transition it hears.
  static std::uint8_t modifiers_down() {
    auto down = [](int key) { return (GetAsyncKeyState(key) & 0x8000) != 0; };
    std::uint8_t out = 0;
    if (down(VK_SHIFT)) out |= kShortcutShift;
    if (down(VK_CONTROL)) out |= kShortcutControl;
    if (down(VK_MENU)) out |= kShortcutAlt;
    if (down(VK_LWIN) || down(VK_RWIN)) out |= kShortcutSuper;
    return out;
  }

  // A press of a hotkey's main key with exactly its modifiers is the press
  // the system makes a hotkey of (and keeps from the window with the focus).
  void on_key(std::uint16_t virtual_key, bool down, std::uintptr_t mark) {
    for (auto& [id, r] : by_system_id) {
      if (r.virtual_key != virtual_key) continue;
      if (down && !r.down && modifiers_down() == r.hotkey.modifiers) {
        r.down = true;
        r.fired = mark != kOwnKeyMark;
        if (r.fired) deliver(r.hotkey, ShortcutState::Pressed);
        SetTimer(window->handle(), kReleaseTimer, kReleaseCheckMs, nullptr);
      } else if (!down && r.down) {
        r.down = false;
        if (r.fired) deliver(r.hotkey, ShortcutState::Released);
      }
    }
  }

  static LRESULT CALLBACK keyboard_hook(int code, WPARAM wparam, LPARAM lparam) {
    Worker* self = hooked.load();
    if (code == HC_ACTION && self != nullptr) {
      const auto* event = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
      self->on_key(static_cast<std::uint16_t>(event->vkCode), wparam == WM_KEYDOWN || wparam == WM_SYSKEYDOWN,
                   event->dwExtraInfo);
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
  }

  Status add(const ShellHotkey& hotkey) {
    const auto virtual_key = shell_key_virtual_key(hotkey.key);
    if (!virtual_key) return make_error("the key of {} has no key code on this system", render_shell_hotkey(hotkey));
    const int id = next_system_id;
    if (!RegisterHotKey(window->handle(), id, system_modifiers(hotkey.modifiers), *virtual_key)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HOTKEY_ALREADY_REGISTERED)
        return make_error("the shortcut {} is taken by another program", render_shell_hotkey(hotkey));
      return make_error("cannot register the shortcut {}: {}", render_shell_hotkey(hotkey), system_error_text(error));
    }
    next_system_id = next_system_id % 0xBFFF + 1;
    by_system_id[id] = Registration{hotkey, *virtual_key, id, false, false};
    return {};
  }

  Status remove(const ShellHotkey& hotkey) {
    for (auto it = by_system_id.begin(); it != by_system_id.end(); ++it) {
      if (it->second.hotkey == hotkey) {
        UnregisterHotKey(window->handle(), it->first);
        by_system_id.erase(it);
        return {};
      }
    }
    return make_error("the shortcut {} is not registered", render_shell_hotkey(hotkey));
  }
};

Result<std::shared_ptr<WindowsGlobalShortcuts>> WindowsGlobalShortcuts::start(PostToMain post) {
  auto worker = std::make_shared<Worker>();
  worker->post = std::move(post);
  Worker* w = worker.get();
  auto window = MessageWindow::start("hotkeys", [w](UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
    result = 0;
    return w->on_message(message, wparam, lparam);
  });
  if (!window) return std::move(window).take_error();
  worker->window = std::move(window).value();
  Worker* expected = nullptr;
  if (!Worker::hooked.compare_exchange_strong(expected, w))
    return make_error("the global shortcuts are started already in this program");
  std::string refusal;
  (void)worker->window->run([w, &refusal] {
    w->hook = SetWindowsHookExW(WH_KEYBOARD_LL, &Worker::keyboard_hook, GetModuleHandleW(nullptr), 0);
    if (w->hook == nullptr) refusal = system_error_text(GetLastError());
  });
  if (worker->hook == nullptr) {
    Worker::hooked.store(nullptr);
    return make_error("the system refused the keyboard hook of the global shortcuts: {}", refusal);
  }
  return std::shared_ptr<WindowsGlobalShortcuts>(new WindowsGlobalShortcuts(std::move(worker)));
}

WindowsGlobalShortcuts::WindowsGlobalShortcuts(std::shared_ptr<Worker> worker) : worker_(std::move(worker)) {}

WindowsGlobalShortcuts::~WindowsGlobalShortcuts() {
  Worker* w = worker_.get();
  (void)w->window->run([w] {
    for (const auto& [id, r] : w->by_system_id) UnregisterHotKey(w->window->handle(), id);
    w->by_system_id.clear();
    UnhookWindowsHookEx(w->hook);
  });
  Worker::hooked.store(nullptr);
  w->window.reset();
}

bool WindowsGlobalShortcuts::is_registered(const ShellHotkey& hotkey) {
  std::lock_guard lock(worker_->mutex);
  return worker_->callbacks.contains(hotkey.id);
}

// The callback is in place before the registration, so a press right after it finds it.
Status WindowsGlobalShortcuts::register_hotkey(const ShellHotkey& hotkey, Callback callback) {
  {
    std::lock_guard lock(worker_->mutex);
    if (worker_->callbacks.contains(hotkey.id))
      return make_error("the shortcut {} is already registered", render_shell_hotkey(hotkey));
    worker_->callbacks[hotkey.id] = std::make_shared<Callback>(std::move(callback));
  }
  Status added;
  Worker* w = worker_.get();
  if (auto ran = w->window->run([w, &hotkey, &added] { added = w->add(hotkey); }); !ran) added = std::move(ran);
  if (!added) {
    std::lock_guard lock(worker_->mutex);
    worker_->callbacks.erase(hotkey.id);
  }
  return added;
}

Status WindowsGlobalShortcuts::unregister_hotkey(const ShellHotkey& hotkey) {
  {
    std::lock_guard lock(worker_->mutex);
    worker_->callbacks.erase(hotkey.id);
  }
  Status removed;
  Worker* w = worker_.get();
  if (auto ran = w->window->run([w, &hotkey, &removed] { removed = w->remove(hotkey); }); !ran)
    removed = std::move(ran);
  return removed;
}

}  // namespace murmex::platform::windows
