#include "platform/windows/windows_key_synthesis.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "platform/windows/message_window.h"
#include "platform/windows/own_input.h"
#include "platform/windows/wide.h"
#include "platform/windows/win32_api.h"

namespace murmex::platform::windows {

namespace {

// The modifier keys that change what a key means to an application, each side apart.
constexpr std::array<std::uint16_t, 8> kModifierKeys = {VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL,
                                                        VK_LMENU,  VK_RMENU,  VK_LWIN,     VK_RWIN};

// How long giving back waits for the hook to hear its presses; past it the
// hook is behind (or gone) and the keys stay as they were sent.
constexpr auto kHookHearingLimit = std::chrono::seconds(1);

// Shift, Ctrl and Alt as the program names them stand for their left keys.
std::uint16_t sided_key(std::uint16_t virtual_key) {
  switch (virtual_key) {
    case VK_SHIFT: return VK_LSHIFT;
    case VK_CONTROL: return VK_LCONTROL;
    case VK_MENU: return VK_LMENU;
    default: return virtual_key;
  }
}

bool is_extended_key(std::uint16_t virtual_key) {
  switch (virtual_key) {
    case VK_INSERT:
    case VK_DELETE:
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_RCONTROL:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_APPS:
    case VK_DIVIDE:
    case VK_NUMLOCK:
    case VK_SNAPSHOT: return true;
    default: return false;
  }
}

bool appears_down(std::uint16_t virtual_key) { return (GetAsyncKeyState(virtual_key) & 0x8000) != 0; }

INPUT key_input(std::uint16_t virtual_key, bool down, std::uintptr_t mark) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = virtual_key;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = (down ? 0 : KEYEVENTF_KEYUP) | (is_extended_key(virtual_key) ? KEYEVENTF_EXTENDEDKEY : 0);
  input.ki.dwExtraInfo = mark;
  return input;
}

Status send_inputs(std::vector<INPUT>& inputs) {
  if (inputs.empty()) return {};
  const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  if (sent == inputs.size()) return {};
  // A window of a higher integrity level has the focus, or the desktop is locked.
  return make_error("the system took {} of {} synthetic key events: {}", sent, inputs.size(),
                    system_error_text(GetLastError()));
}

}  // namespace

// What the user holds of the modifiers, as a low-level keyboard hook hears it.
class HeldModifiers {
 public:
  // The one hook of the process, started at the first call; null when the
  // system refused it.
  static std::shared_ptr<HeldModifiers> get() {
    static std::mutex mutex;
    static std::shared_ptr<HeldModifiers> instance;
    static bool tried = false;
    std::lock_guard lock(mutex);
    if (!tried) {
      tried = true;
      instance = start();
    }
    return instance;
  }

  ~HeldModifiers() {
    if (hook_ != nullptr) (void)thread_->run([this] { UnhookWindowsHookEx(hook_); });
    active_.store(nullptr);
  }

  bool held(std::uint16_t virtual_key) const {
    std::lock_guard lock(mutex_);
    return down_[virtual_key];
  }

  // Before sending one transition marked kOwnHeldModifierMark.
  void expect_own() {
    std::lock_guard lock(mutex_);
    ++expected_;
  }

  void wait_until_own_heard() {
    std::unique_lock lock(mutex_);
    heard_changed_.wait_for(lock, kHookHearingLimit, [this] { return heard_ >= expected_; });
  }

 private:
  static std::shared_ptr<HeldModifiers> start() {
    auto thread = MessageWindow::start("modifier-hook");
    if (!thread) return nullptr;
    std::shared_ptr<HeldModifiers> self(new HeldModifiers());
    self->thread_ = std::move(thread).value();
    active_.store(self.get());
    HeldModifiers* raw = self.get();
    (void)self->thread_->run([raw] {
      raw->hook_ = SetWindowsHookExW(WH_KEYBOARD_LL, &HeldModifiers::hook, GetModuleHandleW(nullptr), 0);
      std::lock_guard lock(raw->mutex_);
      for (std::uint16_t key : kModifierKeys) raw->down_[key] = appears_down(key);
    });
    if (self->hook_ == nullptr) {
      active_.store(nullptr);
      return nullptr;
    }
    return self;
  }

  HeldModifiers() = default;

  static LRESULT CALLBACK hook(int code, WPARAM wparam, LPARAM lparam) {
    HeldModifiers* self = active_.load();
    if (code == HC_ACTION && self != nullptr) {
      const auto* event = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
      const bool down = wparam == WM_KEYDOWN || wparam == WM_SYSKEYDOWN;
      const std::uint16_t key = sided_key(static_cast<std::uint16_t>(event->vkCode));
      {
        std::lock_guard lock(self->mutex_);
        if (event->dwExtraInfo == kOwnHeldModifierMark) {
          ++self->heard_;
        } else if (!is_own_input(event->dwExtraInfo) && key < 256) {
          self->down_[key] = down;
        }
      }
      if (event->dwExtraInfo == kOwnHeldModifierMark) self->heard_changed_.notify_all();
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
  }

  static inline std::atomic<HeldModifiers*> active_{nullptr};
  mutable std::mutex mutex_;
  std::condition_variable heard_changed_;
  std::array<bool, 256> down_{};
  std::uint64_t expected_ = 0;
  std::uint64_t heard_ = 0;
  HHOOK hook_ = nullptr;
  std::unique_ptr<MessageWindow> thread_;
};

WindowsKeySynthesizer::WindowsKeySynthesizer() = default;
WindowsKeySynthesizer::~WindowsKeySynthesizer() = default;

Status WindowsKeySynthesizer::clear_new_modifiers() {
  std::vector<INPUT> releases;
  for (std::uint16_t key : kModifierKeys) {
    if (appears_down(key) && !own_down_.contains(key)) {
      releases.push_back(key_input(key, false, kOwnHeldModifierMark));
      let_go_.insert(key);
      if (held_) held_->expect_own();
    }
  }
  return send_inputs(releases);
}

Status WindowsKeySynthesizer::begin_clearing() {
  held_ = HeldModifiers::get();
  let_go_.clear();
  return clear_new_modifiers();
}

Status WindowsKeySynthesizer::end_clearing() {
  std::set<std::uint16_t> let_go = std::exchange(let_go_, {});
  if (!held_) return {};
  std::vector<INPUT> presses;
  std::vector<std::uint16_t> given_back;
  for (std::uint16_t key : let_go) {
    if (!held_->held(key)) continue;
    presses.push_back(key_input(key, true, kOwnHeldModifierMark));
    given_back.push_back(key);
    held_->expect_own();
  }
  if (auto sent = send_inputs(presses); !sent) return sent;
  if (given_back.empty()) return {};
  // The user may have let go between the look above and the presses: the
  // hook heard that release before them, and the key goes up again.
  held_->wait_until_own_heard();
  std::vector<INPUT> releases;
  for (std::uint16_t key : given_back) {
    if (!held_->held(key)) releases.push_back(key_input(key, false, kOwnHeldModifierMark));
  }
  return send_inputs(releases);
}

Status WindowsKeySynthesizer::with_modifiers_cleared(const std::function<Status()>& keys) {
  Status begun;
  {
    std::lock_guard lock(mutex_);
    if (clearing_depth_++ == 0) begun = begin_clearing();
  }
  // Given back also when `keys` throws.
  struct GiveBack {
    WindowsKeySynthesizer& keys;
    bool done = false;
    ~GiveBack() { (void)end(); }
    Status end() {
      if (std::exchange(done, true)) return {};
      std::lock_guard lock(keys.mutex_);
      if (--keys.clearing_depth_ == 0) return keys.end_clearing();
      return {};
    }
  } give_back{*this};
  // With a modifier still down the keys would be the application's shortcuts: better none at all.
  if (!begun) return begun;
  Status outcome = keys();
  Status ended = give_back.end();
  return outcome ? ended : outcome;
}

Status WindowsKeySynthesizer::key(std::uint16_t virtual_key, bool down, bool up) {
  std::lock_guard lock(mutex_);
  if (clearing_depth_ > 0) {
    if (auto cleared = clear_new_modifiers(); !cleared) return cleared;
  }
  const std::uint16_t key = sided_key(virtual_key);
  std::vector<INPUT> inputs;
  if (down) inputs.push_back(key_input(key, true, kOwnKeyMark));
  if (up) inputs.push_back(key_input(key, false, kOwnKeyMark));
  if (auto sent = send_inputs(inputs); !sent) return sent;
  if (down && !up) own_down_.insert(key);
  if (up) own_down_.erase(key);
  return {};
}

Status WindowsKeySynthesizer::press(std::uint16_t virtual_key) { return key(virtual_key, true, false); }
Status WindowsKeySynthesizer::release(std::uint16_t virtual_key) { return key(virtual_key, false, true); }
Status WindowsKeySynthesizer::click(std::uint16_t virtual_key) { return key(virtual_key, true, true); }

Status WindowsKeySynthesizer::type_text(std::string_view utf8) {
  if (utf8.empty()) return {};
  return with_modifiers_cleared([&]() -> Status {
    std::lock_guard lock(mutex_);
    const std::wstring units = to_wide(utf8);
    for (wchar_t unit : units) {
      // A modifier the user pressed since the last character goes up first.
      if (auto cleared = clear_new_modifiers(); !cleared) return cleared;
      std::vector<INPUT> inputs(2);
      for (int i = 0; i < 2; ++i) {
        inputs[i].type = INPUT_KEYBOARD;
        inputs[i].ki.wScan = static_cast<WORD>(unit);
        inputs[i].ki.dwFlags = KEYEVENTF_UNICODE | (i == 1 ? KEYEVENTF_KEYUP : 0);
        inputs[i].ki.dwExtraInfo = kOwnKeyMark;
      }
      if (auto sent = send_inputs(inputs); !sent) return sent;
    }
    return {};
  });
}

}  // namespace murmex::platform::windows
