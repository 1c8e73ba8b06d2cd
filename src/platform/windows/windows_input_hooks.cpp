#include "platform/windows/windows_input_hooks.h"

#include <algorithm>
#include <utility>

#include "platform/windows/own_input.h"
#include "platform/windows/wide.h"
#include "platform/windows/win32_api.h"

namespace murmex::platform::windows {
namespace {

class WindowsHookSession;

// The session of this thread: the system calls the procedures without a
// context of their own, on the thread that installed them.
thread_local WindowsHookSession* t_hook_session = nullptr;

std::optional<MouseInput> mouse_input_of(WPARAM message, const MSLLHOOKSTRUCT& event) {
  MouseInput input;
  input.injected = (event.flags & LLMHF_INJECTED) != 0;
  switch (message) {
    case WM_MOUSEMOVE: input.action = MouseAction::Move; break;
    case WM_LBUTTONDOWN:
      input.action = MouseAction::Down;
      input.button = MouseButton::Left;
      break;
    case WM_LBUTTONUP:
      input.action = MouseAction::Up;
      input.button = MouseButton::Left;
      break;
    case WM_RBUTTONDOWN:
      input.action = MouseAction::Down;
      input.button = MouseButton::Right;
      break;
    case WM_RBUTTONUP:
      input.action = MouseAction::Up;
      input.button = MouseButton::Right;
      break;
    case WM_MBUTTONDOWN:
      input.action = MouseAction::Down;
      input.button = MouseButton::Middle;
      break;
    case WM_MBUTTONUP:
      input.action = MouseAction::Up;
      input.button = MouseButton::Middle;
      break;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
      input.action = message == WM_XBUTTONDOWN ? MouseAction::Down : MouseAction::Up;
      input.button = MouseButton::X;
      input.x_button = HIWORD(event.mouseData);
      break;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: input.action = MouseAction::Wheel; break;
    default: return std::nullopt;
  }
  return input;
}

class WindowsHookSession final : public InputHookSession {
 public:
  WindowsHookSession() : thread_id_(GetCurrentThreadId()), outer_(t_hook_session) {
    // interrupt() posts to this thread's queue, which exists only after a first look at it.
    MSG message;
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    t_hook_session = this;
  }
  ~WindowsHookSession() override {
    if (keyboard_hook_ != nullptr) UnhookWindowsHookEx(keyboard_hook_);
    if (mouse_hook_ != nullptr) UnhookWindowsHookEx(mouse_hook_);
    t_hook_session = outer_;
  }

  Status install_keyboard_hook(KeyHookProc proc) override {
    return install(WH_KEYBOARD_LL, &keyboard_procedure, keyboard_hook_, keyboard_, std::move(proc), "keyboard");
  }
  Status install_mouse_hook(MouseHookProc proc) override {
    return install(WH_MOUSE_LL, &mouse_procedure, mouse_hook_, mouse_, std::move(proc), "mouse");
  }

  PumpOutcome pump(Clock::Duration max_wait) override {
    ran_ = false;
    if (drain()) return PumpOutcome::Quit;
    if (ran_) return PumpOutcome::Ran;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(max_wait).count();
    const DWORD timeout = static_cast<DWORD>(std::clamp<long long>(ms, 0, 0x7FFFFFFE));
    MsgWaitForMultipleObjectsEx(0, nullptr, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (drain()) return PumpOutcome::Quit;
    return ran_ ? PumpOutcome::Ran : PumpOutcome::Idle;
  }

  void interrupt() override { PostThreadMessageW(thread_id_, kInterruptMessage, 0, 0); }

 private:
  static constexpr UINT kInterruptMessage = WM_APP + 0x4D;

  template <typename Proc>
  Status install(int kind, HOOKPROC procedure, HHOOK& hook, Proc& slot, Proc proc, const char* what) {
    slot = std::move(proc);
    if (hook != nullptr) return {};
    hook = SetWindowsHookExW(kind, procedure, GetModuleHandleW(nullptr), 0);
    if (hook == nullptr)
      return make_error("the system refused the {} hook: {}", what, system_error_text(GetLastError()));
    return {};
  }

  // Handles what waits, the hook calls among it; true on WM_QUIT.
  bool drain() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        // Left for the thread's own loop too, as a quit message should be.
        PostQuitMessage(static_cast<int>(message.wParam));
        return true;
      }
      if (message.hwnd == nullptr && message.message == kInterruptMessage) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    return false;
  }

  static LRESULT CALLBACK keyboard_procedure(int code, WPARAM wparam, LPARAM lparam) {
    WindowsHookSession* self = t_hook_session;
    if (code == HC_ACTION && self != nullptr && self->keyboard_) {
      const auto* event = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
      if (event->dwExtraInfo != kOwnHeldModifierMark) {
        self->ran_ = true;
        KeyInput input;
        input.virtual_key = static_cast<std::uint16_t>(event->vkCode);
        input.scan_code = static_cast<std::uint16_t>(event->scanCode);
        input.down = wparam == WM_KEYDOWN || wparam == WM_SYSKEYDOWN;
        input.extended = (event->flags & LLKHF_EXTENDED) != 0;
        input.injected = (event->flags & LLKHF_INJECTED) != 0;
        if (self->decide(self->keyboard_, input) == HookDecision::Swallow) return 1;
      }
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
  }

  static LRESULT CALLBACK mouse_procedure(int code, WPARAM wparam, LPARAM lparam) {
    WindowsHookSession* self = t_hook_session;
    if (code == HC_ACTION && self != nullptr && self->mouse_) {
      const auto* event = reinterpret_cast<const MSLLHOOKSTRUCT*>(lparam);
      if (event->dwExtraInfo != kOwnHeldModifierMark) {
        if (auto input = mouse_input_of(wparam, *event)) {
          self->ran_ = true;
          if (self->decide(self->mouse_, *input) == HookDecision::Swallow) return 1;
        }
      }
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
  }

  template <typename Proc, typename Input>
  static HookDecision decide(const Proc& proc, const Input& input) {
    try {
      return proc(input);
    } catch (...) {
      return HookDecision::Pass;  // a failing procedure must not eat the user's input
    }
  }

  DWORD thread_id_;
  WindowsHookSession* outer_;
  HHOOK keyboard_hook_ = nullptr;
  HHOOK mouse_hook_ = nullptr;
  KeyHookProc keyboard_;
  MouseHookProc mouse_;
  bool ran_ = false;
};

}  // namespace

std::unique_ptr<InputHookSession> WindowsInputHooks::open_session() { return std::make_unique<WindowsHookSession>(); }

}  // namespace murmex::platform::windows
