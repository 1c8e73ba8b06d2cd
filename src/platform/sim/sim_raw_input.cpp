// The raw-input side of the simulated keyboard and mouse (see sim_input.h).
#include <algorithm>
#include <cstring>

#include "common/ascii.h"
#include "platform/sim/sim_input.h"

namespace murmex::platform::sim {

struct SimInput::RawCore {
  std::uint32_t thread_id = 0;
  bool mouse = false;
  bool keyboard = false;
  bool quit = false;
  bool waiting = false;  // inside next() with nothing queued
  std::deque<RawInput> queue;
};

class SimRawSession final : public RawInputSession {
 public:
  SimRawSession(SimInput& input, std::shared_ptr<SimInput::RawCore> core) : input_(input), core_(std::move(core)) {}
  ~SimRawSession() override {
    std::lock_guard lock(input_.raw_mutex_);
    auto next = std::make_shared<std::vector<std::shared_ptr<SimInput::RawCore>>>(*input_.raw_sessions_);
    std::erase(*next, core_);
    input_.raw_sessions_ = std::move(next);
    input_.raw_changed_.notify_all();
  }
  Status register_mouse() override { return enable(input_.raw_mouse_failure_, core_->mouse); }
  Status register_keyboard() override { return enable(input_.raw_keyboard_failure_, core_->keyboard); }
  std::uint32_t thread_id() const override { return core_->thread_id; }
  std::optional<RawInput> next() override {
    std::unique_lock lock(input_.raw_mutex_);
    core_->waiting = core_->queue.empty() && !core_->quit;
    input_.raw_changed_.notify_all();
    input_.raw_changed_.wait(lock, [&] { return core_->quit || !core_->queue.empty(); });
    core_->waiting = false;
    if (core_->quit) return std::nullopt;
    RawInput input = core_->queue.front();
    core_->queue.pop_front();
    return input;
  }

 private:
  Status enable(const std::optional<std::string>& failure, bool& flag) {
    std::lock_guard lock(input_.raw_mutex_);
    if (failure) return Error{*failure};
    flag = true;
    input_.raw_changed_.notify_all();
    return {};
  }
  SimInput& input_;
  std::shared_ptr<SimInput::RawCore> core_;
};

Result<std::unique_ptr<RawInputSession>> SimInput::open_raw_session() {
  std::lock_guard lock(raw_mutex_);
  auto core = std::make_shared<RawCore>();
  core->thread_id = next_raw_thread_++;
  auto next = raw_sessions_ ? std::make_shared<std::vector<std::shared_ptr<RawCore>>>(*raw_sessions_)
                            : std::make_shared<std::vector<std::shared_ptr<RawCore>>>();
  next->push_back(core);
  raw_sessions_ = std::move(next);
  return std::unique_ptr<RawInputSession>(std::make_unique<SimRawSession>(*this, std::move(core)));
}

Status SimInput::post_quit(std::uint32_t thread_id) {
  std::lock_guard lock(raw_mutex_);
  if (raw_sessions_) {
    for (const auto& core : *raw_sessions_) {
      if (core->thread_id != thread_id) continue;
      core->quit = true;
      raw_changed_.notify_all();
      return {};
    }
  }
  return Error{"no thread with that id"};
}

void SimInput::feed_raw_input(const Input& input) {
  std::lock_guard lock(raw_mutex_);
  if (!raw_sessions_) return;
  for (const auto& core : *raw_sessions_) {
    if (const auto* key = std::get_if<KeyInput>(&input)) {
      if (core->keyboard) core->queue.push_back(RawKeyInput{key->virtual_key, key->scan_code, !key->down, key->injected});
    } else if (core->mouse) {
      const auto& mouse = std::get<MouseInput>(input);
      bool down = mouse.action == MouseAction::Down || mouse.action == MouseAction::DoubleClick;
      core->queue.push_back(RawMouseInput{down});
    }
  }
  raw_changed_.notify_all();
}

void SimInput::fail_raw_mouse(std::optional<std::string> message) {
  std::lock_guard lock(raw_mutex_);
  raw_mouse_failure_ = std::move(message);
}
void SimInput::fail_raw_keyboard(std::optional<std::string> message) {
  std::lock_guard lock(raw_mutex_);
  raw_keyboard_failure_ = std::move(message);
}

bool SimInput::wait_for_raw_keyboards(std::size_t count, std::chrono::nanoseconds limit) const {
  std::unique_lock lock(raw_mutex_);
  return raw_changed_.wait_for(lock, limit, [&] {
    if (!raw_sessions_) return count == 0;
    return static_cast<std::size_t>(std::count_if(raw_sessions_->begin(), raw_sessions_->end(),
                                                  [](const auto& core) { return core->keyboard; })) == count;
  });
}

bool SimInput::wait_for_raw_input_idle(std::chrono::nanoseconds limit) const {
  std::unique_lock lock(raw_mutex_);
  return raw_changed_.wait_for(lock, limit, [&] {
    if (!raw_sessions_) return true;
    return std::all_of(raw_sessions_->begin(), raw_sessions_->end(),
                       [](const auto& core) { return core->quit || (core->queue.empty() && core->waiting); });
  });
}

namespace {

// US layout: the unshifted and shifted character of the punctuation keys.
struct OemKey {
  std::uint16_t vk;
  char plain;
  char shifted;
};
constexpr OemKey kOemKeys[] = {{0xBA, ';', ':'}, {0xBB, '=', '+'}, {0xBC, ',', '<'}, {0xBD, '-', '_'},
                               {0xBE, '.', '>'}, {0xBF, '/', '?'}, {0xC0, '`', '~'}, {0xDB, '[', '{'},
                               {0xDC, '\\', '|'}, {0xDD, ']', '}'}, {0xDE, '\'', '"'}};
constexpr const char* kShiftedDigits = ")!@#$%^&*(";

}  // namespace

std::optional<char16_t> SimInput::key_to_text(std::uint16_t virtual_key, std::uint16_t,
                                              const KeyStateTable& key_state) {
  const bool shift = key_state[0x10] & 0x80;
  const bool ctrl = key_state[0x11] & 0x80;
  const bool alt = key_state[0x12] & 0x80;
  const bool caps = key_state[0x14] & 0x01;
  if (ctrl || alt) return std::nullopt;  // the US layout has no AltGr characters
  if (virtual_key >= 'A' && virtual_key <= 'Z') {
    char c = static_cast<char>(virtual_key);
    return static_cast<char16_t>(shift != caps ? c : ascii::to_lower(c));
  }
  if (virtual_key >= '0' && virtual_key <= '9')
    return static_cast<char16_t>(shift ? kShiftedDigits[virtual_key - '0'] : virtual_key);
  if (virtual_key == 0x20) return u' ';
  for (const auto& oem : kOemKeys)
    if (oem.vk == virtual_key) return static_cast<char16_t>(shift ? oem.shifted : oem.plain);
  return std::nullopt;
}

namespace {

// Whether `held` has the key; Shift, Ctrl and Alt stand for either side.
bool holds_either_side(const std::set<std::uint16_t>& held, std::uint16_t virtual_key) {
  if (held.contains(virtual_key)) return true;
  if (virtual_key < 0x10 || virtual_key > 0x12) return false;
  const auto left = static_cast<std::uint16_t>(0xA0 + 2 * (virtual_key - 0x10));
  return held.contains(left) || held.contains(static_cast<std::uint16_t>(left + 1));
}

}  // namespace

bool SimInput::key_down(std::uint16_t virtual_key) const {
  std::lock_guard lock(mutex_);
  return holds_either_side(held_keys_, virtual_key);
}

std::set<std::uint16_t> SimInput::keys_down() const {
  std::lock_guard lock(mutex_);
  return held_keys_;
}

std::set<std::uint16_t> SimInput::keys_held_by_user() const {
  std::lock_guard lock(mutex_);
  return held_by_user_;
}

void SimInput::type(std::string_view ascii) {
  for (char c : ascii) {
    std::uint16_t vk = 0;
    bool shift = false;
    if (ascii::is_alpha(c)) {
      vk = static_cast<std::uint16_t>(ascii::to_upper(c));
      shift = ascii::is_upper(c);
    } else if (ascii::is_digit(c) || c == ' ') {
      vk = static_cast<std::uint16_t>(c);
    } else if (const char* at = std::strchr(kShiftedDigits, c); at && c) {
      vk = static_cast<std::uint16_t>('0' + (at - kShiftedDigits));
      shift = true;
    } else {
      for (const auto& oem : kOemKeys) {
        if (oem.plain == c || oem.shifted == c) {
          vk = oem.vk;
          shift = oem.shifted == c;
        }
      }
    }
    if (vk == 0) continue;
    if (shift) press(vk::kShift);
    tap(vk);
    if (shift) release(vk::kShift);
  }
}

}  // namespace murmex::platform::sim
