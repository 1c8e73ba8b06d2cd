#include "platform/sim/sim_input.h"

#include <algorithm>
#include <utility>

namespace murmex::platform::sim {

// One transition waiting for one hook's decision.
struct PendingInput {
  std::variant<KeyInput, MouseInput> input;
  HookDecision decision = HookDecision::Pass;
  bool done = false;
};

struct SimInput::SessionCore {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::shared_ptr<PendingInput>> queue;
  KeyHookProc keyboard;
  MouseHookProc mouse;
  bool interrupted = false;
  bool alive = true;
};

class SimHookSession final : public InputHookSession {
 public:
  SimHookSession(SimInput& input, std::shared_ptr<SimInput::SessionCore> core)
      : input_(input), core_(std::move(core)) {}

  ~SimHookSession() override {
    {
      std::lock_guard lock(core_->mutex);
      core_->alive = false;
      // What waited for this thread passes on, as the system does when a
      // hook goes away.
      for (auto& pending : core_->queue) pending->done = true;
      core_->queue.clear();
    }
    core_->changed.notify_all();
    input_.forget(core_.get());
  }

  Status install_keyboard_hook(KeyHookProc proc) override {
    {
      std::lock_guard lock(input_.mutex_);
      if (input_.keyboard_failure_) return Error{*input_.keyboard_failure_};
    }
    {
      std::lock_guard lock(core_->mutex);
      core_->keyboard = std::move(proc);
    }
    input_.changed_.notify_all();
    return {};
  }

  Status install_mouse_hook(MouseHookProc proc) override {
    {
      std::lock_guard lock(input_.mutex_);
      if (input_.mouse_failure_) return Error{*input_.mouse_failure_};
    }
    std::lock_guard lock(core_->mutex);
    core_->mouse = std::move(proc);
    return {};
  }

  PumpOutcome pump(Clock::Duration max_wait) override {
    std::deque<std::shared_ptr<PendingInput>> batch;
    KeyHookProc keyboard;
    MouseHookProc mouse;
    {
      std::unique_lock lock(core_->mutex);
      core_->changed.wait_for(lock, max_wait, [&] { return !core_->queue.empty() || core_->interrupted; });
      core_->interrupted = false;
      if (core_->queue.empty()) return PumpOutcome::Idle;
      batch.swap(core_->queue);
      keyboard = core_->keyboard;
      mouse = core_->mouse;
    }
    for (auto& pending : batch) {
      HookDecision decision = HookDecision::Pass;
      try {
        if (const auto* key = std::get_if<KeyInput>(&pending->input)) {
          if (keyboard) decision = keyboard(*key);
        } else if (mouse) {
          decision = mouse(std::get<MouseInput>(pending->input));
        }
      } catch (...) {
        decision = HookDecision::Pass;  // a failing hook must not eat the user's keys
      }
      {
        std::lock_guard lock(core_->mutex);
        pending->decision = decision;
        pending->done = true;
      }
      core_->changed.notify_all();
    }
    return PumpOutcome::Ran;
  }

  void interrupt() override {
    {
      std::lock_guard lock(core_->mutex);
      core_->interrupted = true;
    }
    core_->changed.notify_all();
  }

 private:
  SimInput& input_;
  std::shared_ptr<SimInput::SessionCore> core_;
};

SimInput::~SimInput() = default;

std::unique_ptr<InputHookSession> SimInput::open_session() {
  auto core = std::make_shared<SessionCore>();
  {
    std::lock_guard lock(mutex_);
    sessions_.push_back(core);
  }
  return std::make_unique<SimHookSession>(*this, std::move(core));
}

void SimInput::forget(const SessionCore* core) {
  {
    std::lock_guard lock(mutex_);
    std::erase_if(sessions_, [&](const auto& s) { return s.get() == core; });
  }
  changed_.notify_all();
}

// ---- delivery

void SimInput::key(KeyInput input) { submit(input); }
void SimInput::press(std::uint16_t virtual_key, bool extended) { key(KeyInput{virtual_key, 0, true, extended, false}); }
void SimInput::release(std::uint16_t virtual_key, bool extended) {
  key(KeyInput{virtual_key, 0, false, extended, false});
}
void SimInput::tap(std::uint16_t virtual_key) {
  press(virtual_key);
  release(virtual_key);
}
void SimInput::mouse(MouseInput input) { submit(input); }
void SimInput::click(MouseButton button, std::uint16_t x_button) {
  mouse(MouseInput{MouseAction::Down, button, x_button, false});
  mouse(MouseInput{MouseAction::Up, button, x_button, false});
}
void SimInput::inject(KeyInput input) {
  input.injected = true;
  submit(input);
}
void SimInput::inject_for_application(KeyInput input) {
  input.injected = true;
  submit(input, true);
}

void SimInput::submit(Input input, bool application_only) {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = ++submitted_;
  queue_.push_back(Queued{ticket, std::move(input), application_only});
  if (deliverer_) {
    // Made while a transition is being handled on this very thread (from a
    // hook or a shortcut callback): it runs after the current one.
    if (*deliverer_ == std::this_thread::get_id()) return;
    changed_.wait(lock, [&] { return delivered_ >= ticket || !deliverer_; });
    if (delivered_ >= ticket) return;
  }
  deliverer_ = std::this_thread::get_id();
  while (!queue_.empty()) {
    Queued next = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    deliver(next.input, next.application_only);
    lock.lock();
    delivered_ = next.ticket;
    changed_.notify_all();
  }
  deliverer_.reset();
  changed_.notify_all();
}

void SimInput::deliver(const Input& input, bool application_only) {
  if (const auto* key = std::get_if<KeyInput>(&input)) {
    std::lock_guard lock(mutex_);
    if (application_only) {
      // Seen by the application alone: nothing of the program's hears it.
      if (key->down)
        held_keys_.insert(key->virtual_key);
      else
        held_keys_.erase(key->virtual_key);
      app_keys_.push_back(*key);
      return;
    }
    // The hand moved, whatever a hook makes of it.
    if (!key->injected) {
      if (key->down)
        held_by_user_.insert(key->virtual_key);
      else
        held_by_user_.erase(key->virtual_key);
    }
  }
  if (!pass_hooks(input)) return;
  feed_raw_input(input);
  if (const auto* key = std::get_if<KeyInput>(&input)) {
    if (!pass_shortcuts(*key)) return;
    std::lock_guard lock(mutex_);
    app_keys_.push_back(*key);
  } else {
    std::lock_guard lock(mutex_);
    app_mouse_.push_back(std::get<MouseInput>(input));
  }
}

// False when a hook swallowed the transition.
bool SimInput::pass_hooks(const Input& input) {
  const bool is_key = std::holds_alternative<KeyInput>(input);
  std::vector<std::shared_ptr<SessionCore>> chain;
  std::optional<std::chrono::milliseconds> timeout;
  {
    std::lock_guard lock(mutex_);
    chain.assign(sessions_.rbegin(), sessions_.rend());  // the newest hook sees it first
    timeout = hook_timeout_;
  }
  for (const auto& core : chain) {
    auto pending = std::make_shared<PendingInput>(PendingInput{input});
    std::unique_lock lock(core->mutex);
    if (!core->alive || (is_key ? !core->keyboard : !core->mouse)) continue;
    core->queue.push_back(pending);
    core->changed.notify_all();
    const auto answered = [&] { return pending->done; };
    if (!timeout) {
      // Its thread takes the transition on its next pump, however long the
      // machine keeps it waiting; a session that ends lets it pass.
      core->changed.wait(lock, answered);
    } else if (!core->changed.wait_for(lock, *timeout, answered)) {
      // A hook that does not answer in time is passed over.
      std::erase(core->queue, pending);
      continue;
    }
    if (pending->decision == HookDecision::Swallow) return false;
  }
  return true;
}

std::uint8_t SimInput::held_modifiers() const {
  auto held = [&](std::initializer_list<std::uint16_t> keys) {
    return std::any_of(keys.begin(), keys.end(), [&](std::uint16_t k) { return held_keys_.contains(k); });
  };
  std::uint8_t modifiers = 0;
  if (held({vk::kShift, vk::kLeftShift, vk::kRightShift})) modifiers |= kShortcutShift;
  if (held({vk::kControl, vk::kLeftControl, vk::kRightControl})) modifiers |= kShortcutControl;
  if (held({vk::kMenu, vk::kLeftMenu, vk::kRightMenu})) modifiers |= kShortcutAlt;
  if (held({vk::kLeftWin, vk::kRightWin})) modifiers |= kShortcutSuper;
  return modifiers;
}

// False when a registered shortcut took the transition.
bool SimInput::pass_shortcuts(const KeyInput& input) {
  Callback callback;
  ShellHotkey hotkey;
  bool taken = false;
  {
    std::lock_guard lock(mutex_);
    const std::uint8_t modifiers = held_modifiers();
    if (input.down) {
      held_keys_.insert(input.virtual_key);
    } else {
      held_keys_.erase(input.virtual_key);
    }
    for (auto& r : registrations_) {
      if (!shell_key_matches(r.hotkey.key, input.virtual_key, input.extended)) continue;
      if (input.down) {
        if (r.pressed) {
          taken = true;  // auto-repeat of a held shortcut
        } else if (r.hotkey.modifiers == modifiers) {
          r.pressed = true;
          taken = true;
          callback = r.callback;
          hotkey = r.hotkey;
        }
      } else if (r.pressed) {
        r.pressed = false;
        taken = true;
        callback = r.callback;
        hotkey = r.hotkey;
      }
      if (taken) break;
    }
  }
  if (callback) callback(hotkey, input.down ? ShortcutState::Pressed : ShortcutState::Released);
  return !taken;
}

// ---- global shortcuts

bool SimInput::is_registered(const ShellHotkey& hotkey) {
  std::lock_guard lock(mutex_);
  return std::any_of(registrations_.begin(), registrations_.end(), [&](const auto& r) { return r.hotkey == hotkey; });
}

Status SimInput::register_hotkey(const ShellHotkey& hotkey, Callback callback) {
  std::lock_guard lock(mutex_);
  if (registration_failure_) return Error{*registration_failure_};
  for (const auto& r : registrations_) {
    if (r.hotkey == hotkey) return Error{"the hotkey is already registered"};
  }
  registrations_.push_back(Registration{hotkey, std::move(callback), false});
  return {};
}

Status SimInput::unregister_hotkey(const ShellHotkey& hotkey) {
  Callback dropped;  // destroyed outside the lock
  std::lock_guard lock(mutex_);
  auto it = std::find_if(registrations_.begin(), registrations_.end(), [&](const auto& r) { return r.hotkey == hotkey; });
  if (it == registrations_.end()) return Error{"the hotkey is not registered"};
  dropped = std::move(it->callback);
  registrations_.erase(it);
  return {};
}

std::vector<ShellHotkey> SimInput::registered_hotkeys() const {
  std::lock_guard lock(mutex_);
  std::vector<ShellHotkey> out;
  for (const auto& r : registrations_) out.push_back(r.hotkey);
  return out;
}

void SimInput::fail_shortcut_registration(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  registration_failure_ = std::move(message);
}

// ---- observation and failure controls

std::vector<KeyInput> SimInput::app_keys() const {
  std::lock_guard lock(mutex_);
  return app_keys_;
}

std::vector<MouseInput> SimInput::app_mouse() const {
  std::lock_guard lock(mutex_);
  return app_mouse_;
}

void SimInput::clear_app_input() {
  std::lock_guard lock(mutex_);
  app_keys_.clear();
  app_mouse_.clear();
}

std::size_t SimInput::keyboard_hooks() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& core : sessions_) {
    std::lock_guard core_lock(core->mutex);
    if (core->alive && core->keyboard) ++count;
  }
  return count;
}

bool SimInput::wait_for_keyboard_hooks(std::size_t count, std::chrono::nanoseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] {
    std::size_t installed = 0;
    for (const auto& core : sessions_) {
      std::lock_guard core_lock(core->mutex);
      if (core->alive && core->keyboard) ++installed;
    }
    return installed == count;
  });
}

void SimInput::fail_keyboard_hook(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  keyboard_failure_ = std::move(message);
}

void SimInput::fail_mouse_hook(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  mouse_failure_ = std::move(message);
}

void SimInput::set_hook_timeout(std::chrono::milliseconds timeout) {
  std::lock_guard lock(mutex_);
  hook_timeout_ = timeout;
}

}  // namespace murmex::platform::sim
