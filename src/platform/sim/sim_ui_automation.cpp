#include "platform/sim/sim_ui_automation.h"

#include <algorithm>
#include <chrono>

#include "common/unicode.h"

namespace murmex::platform::sim {

struct SimUiAutomation::State {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::u16string text;
  std::size_t anchor = 0;
  std::size_t caret = 0;
  bool available = true;
  bool element = true;
  bool pattern = true;
  bool caret_in_selection = true;
  std::map<std::string, UiaStatus, std::less<>> failures;
  std::map<std::string, std::size_t, std::less<>> calls;
  bool hang = false;
  std::uint64_t release_generation = 0;
  std::size_t hung = 0;
  std::size_t sessions = 0;
  std::uint32_t call_timeout_ms = 0;

  // Every call passes here: counted, held while hanging, then failed when told to.
  // Returns the failure status, or 0.
  UiaStatus enter(std::string_view name) {
    std::unique_lock lock(mutex);
    ++calls[std::string(name)];
    if (hang) {
      const std::uint64_t generation = release_generation;
      ++hung;
      changed.notify_all();
      changed.wait(lock, [&] { return release_generation != generation; });
      --hung;
    }
    auto failure = failures.find(name);
    return failure != failures.end() ? failure->second : 0;
  }
  std::size_t lo() const { return std::min(anchor, caret); }
  std::size_t hi() const { return std::max(anchor, caret); }
};

namespace {

using State = SimUiAutomation::State;

class SimRange final : public UiaTextRange {
 public:
  SimRange(std::shared_ptr<State> state, std::size_t start, std::size_t end)
      : state_(std::move(state)), start_(start), end_(end) {}

  UiaCall<UiaDone> move_endpoint_by_range(RangeEndpoint endpoint, const UiaTextRange& other,
                                          RangeEndpoint other_endpoint) override {
    if (UiaStatus failed = state_->enter("MoveEndpointByRange")) return failed;
    const auto& o = static_cast<const SimRange&>(other);
    std::size_t to = other_endpoint == RangeEndpoint::Start ? o.start_ : o.end_;
    if (endpoint == RangeEndpoint::Start) {
      start_ = to;
      end_ = std::max(end_, to);
    } else {
      end_ = to;
      start_ = std::min(start_, to);
    }
    return UiaDone{};
  }

  UiaCall<std::u16string> get_text(std::int32_t max_length) override {
    if (UiaStatus failed = state_->enter("GetText")) return failed;
    std::lock_guard lock(state_->mutex);
    std::size_t end = std::min(end_, state_->text.size());
    std::size_t start = std::min(start_, end);
    std::size_t length = std::min<std::size_t>(end - start, static_cast<std::size_t>(std::max(max_length, 0)));
    return state_->text.substr(start, length);
  }

  UiaCall<std::unique_ptr<UiaTextRange>> find_text(std::u16string_view needle, bool backward, bool) override {
    if (UiaStatus failed = state_->enter("FindText")) return failed;
    std::lock_guard lock(state_->mutex);
    std::size_t end = std::min(end_, state_->text.size());
    std::u16string_view within = std::u16string_view(state_->text).substr(0, end).substr(std::min(start_, end));
    std::size_t at = backward ? within.rfind(needle) : within.find(needle);
    if (needle.empty() || at == std::u16string_view::npos) return std::unique_ptr<UiaTextRange>{};
    return std::unique_ptr<UiaTextRange>(std::make_unique<SimRange>(state_, start_ + at, start_ + at + needle.size()));
  }

  UiaCall<UiaDone> select() override {
    if (UiaStatus failed = state_->enter("Select")) return failed;
    std::lock_guard lock(state_->mutex);
    state_->anchor = std::min(start_, state_->text.size());
    state_->caret = std::min(end_, state_->text.size());
    return UiaDone{};
  }

 private:
  std::shared_ptr<State> state_;
  std::size_t start_;
  std::size_t end_;
};

class SimPattern final : public UiaTextPattern {
 public:
  explicit SimPattern(std::shared_ptr<State> state) : state_(std::move(state)) {}
  UiaCall<std::vector<std::unique_ptr<UiaTextRange>>> selection() override {
    if (UiaStatus failed = state_->enter("GetSelection")) return failed;
    std::lock_guard lock(state_->mutex);
    std::vector<std::unique_ptr<UiaTextRange>> ranges;
    if (state_->anchor != state_->caret || state_->caret_in_selection)
      ranges.push_back(std::make_unique<SimRange>(state_, state_->lo(), state_->hi()));
    return ranges;
  }
  UiaCall<std::unique_ptr<UiaTextRange>> document_range() override {
    if (UiaStatus failed = state_->enter("DocumentRange")) return failed;
    std::lock_guard lock(state_->mutex);
    return std::unique_ptr<UiaTextRange>(std::make_unique<SimRange>(state_, 0, state_->text.size()));
  }

 private:
  std::shared_ptr<State> state_;
};

class SimPattern2 final : public UiaTextPattern2 {
 public:
  explicit SimPattern2(std::shared_ptr<State> state) : state_(std::move(state)) {}
  UiaCall<std::unique_ptr<UiaTextRange>> caret_range() override {
    if (UiaStatus failed = state_->enter("GetCaretRange")) return failed;
    std::lock_guard lock(state_->mutex);
    return std::unique_ptr<UiaTextRange>(std::make_unique<SimRange>(state_, state_->caret, state_->caret));
  }

 private:
  std::shared_ptr<State> state_;
};

class SimElement final : public UiaElement {
 public:
  explicit SimElement(std::shared_ptr<State> state) : state_(std::move(state)) {}
  UiaCall<std::unique_ptr<UiaTextPattern>> text_pattern() override {
    if (UiaStatus failed = state_->enter("GetTextPattern")) return failed;
    std::lock_guard lock(state_->mutex);
    if (!state_->pattern) return std::unique_ptr<UiaTextPattern>{};
    return std::unique_ptr<UiaTextPattern>(std::make_unique<SimPattern>(state_));
  }
  UiaCall<std::unique_ptr<UiaTextPattern2>> text_pattern2() override {
    if (UiaStatus failed = state_->enter("GetTextPattern2")) return failed;
    std::lock_guard lock(state_->mutex);
    return std::unique_ptr<UiaTextPattern2>(std::make_unique<SimPattern2>(state_));
  }

 private:
  std::shared_ptr<State> state_;
};

class SimSession final : public UiaSession {
 public:
  explicit SimSession(std::shared_ptr<State> state) : state_(std::move(state)) {}
  ~SimSession() override {
    std::lock_guard lock(state_->mutex);
    --state_->sessions;
    state_->changed.notify_all();
  }
  UiaCall<std::unique_ptr<UiaElement>> focused_element() override {
    if (UiaStatus failed = state_->enter("GetFocusedElement")) return failed;
    std::lock_guard lock(state_->mutex);
    if (!state_->element) return std::unique_ptr<UiaElement>{};
    return std::unique_ptr<UiaElement>(std::make_unique<SimElement>(state_));
  }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace

SimUiAutomation::SimUiAutomation() : state_(std::make_shared<State>()) {}

Result<std::unique_ptr<UiaSession>> SimUiAutomation::open_session(std::uint32_t call_timeout_ms) {
  std::lock_guard lock(state_->mutex);
  if (!state_->available) return Error{"UI Automation could not be created"};
  state_->call_timeout_ms = call_timeout_ms;
  ++state_->sessions;
  return std::unique_ptr<UiaSession>(std::make_unique<SimSession>(state_));
}

void SimUiAutomation::set_text(std::string_view utf8, std::size_t anchor, std::size_t caret) {
  std::lock_guard lock(state_->mutex);
  std::u32string chars;
  for (std::size_t pos = 0; pos < utf8.size();) chars.push_back(unicode::next_code_point(utf8, pos));
  state_->text = unicode::code_points_to_utf16(chars);
  state_->anchor = std::min(anchor, state_->text.size());
  state_->caret = std::min(caret, state_->text.size());
}

void SimUiAutomation::set_text16(std::u16string text, std::size_t anchor, std::size_t caret) {
  std::lock_guard lock(state_->mutex);
  state_->text = std::move(text);
  state_->anchor = std::min(anchor, state_->text.size());
  state_->caret = std::min(caret, state_->text.size());
}

std::u16string SimUiAutomation::text() const {
  std::lock_guard lock(state_->mutex);
  return state_->text;
}

std::string SimUiAutomation::text_utf8() const {
  std::string out;
  for (char32_t c : unicode::utf16_to_code_points(text())) unicode::append_utf8(out, c);
  return out;
}

std::pair<std::size_t, std::size_t> SimUiAutomation::selection() const {
  std::lock_guard lock(state_->mutex);
  return {state_->lo(), state_->hi()};
}

void SimUiAutomation::press_delete() {
  std::lock_guard lock(state_->mutex);
  std::size_t lo = state_->lo(), hi = state_->hi();
  if (lo == hi && hi < state_->text.size()) ++hi;
  state_->text.erase(lo, hi - lo);
  state_->anchor = state_->caret = lo;
}

void SimUiAutomation::set_available(bool available) {
  std::lock_guard lock(state_->mutex);
  state_->available = available;
}
void SimUiAutomation::set_focused_element(bool present) {
  std::lock_guard lock(state_->mutex);
  state_->element = present;
}
void SimUiAutomation::set_text_pattern(bool offered) {
  std::lock_guard lock(state_->mutex);
  state_->pattern = offered;
}
void SimUiAutomation::set_caret_in_selection(bool shown) {
  std::lock_guard lock(state_->mutex);
  state_->caret_in_selection = shown;
}
void SimUiAutomation::fail_call(const std::string& name, UiaStatus status) {
  std::lock_guard lock(state_->mutex);
  if (status == 0) {
    state_->failures.erase(name);
  } else {
    state_->failures[name] = status;
  }
}

void SimUiAutomation::hang_calls(bool hang) {
  std::lock_guard lock(state_->mutex);
  state_->hang = hang;
}

void SimUiAutomation::release_hung_calls() {
  {
    std::lock_guard lock(state_->mutex);
    state_->hang = false;
    ++state_->release_generation;
  }
  state_->changed.notify_all();
}

bool SimUiAutomation::wait_for_hung_calls(std::size_t count) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, std::chrono::seconds(10), [&] { return state_->hung >= count; });
}

std::size_t SimUiAutomation::calls(const std::string& name) const {
  std::lock_guard lock(state_->mutex);
  auto found = state_->calls.find(name);
  return found != state_->calls.end() ? found->second : 0;
}

std::uint32_t SimUiAutomation::last_call_timeout_ms() const {
  std::lock_guard lock(state_->mutex);
  return state_->call_timeout_ms;
}

std::size_t SimUiAutomation::open_sessions() const {
  std::lock_guard lock(state_->mutex);
  return state_->sessions;
}

bool SimUiAutomation::wait_for_open_sessions(std::size_t count) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, std::chrono::seconds(10), [&] { return state_->sessions <= count; });
}

}  // namespace murmex::platform::sim
