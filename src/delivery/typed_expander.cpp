#include "delivery/typed_expander.h"

#include <algorithm>
#include <chrono>

#include "audio/feedback_sounds.h"
#include "common/channel.h"
#include "common/log.h"
#include "common/unicode.h"
#include "delivery/clipboard_paste.h"
#include "delivery/delivery_hooks.h"
#include "delivery/field_navigation.h"
#include "delivery/delivery_state.h"
#include "platform/key_synthesis.h"
#include "settings/settings_service.h"
#include "text/field_markers.h"

namespace murmex::delivery {
namespace {

constexpr const char* kTypedExpanderLogTarget = "murmex_app_lib::murmex::typed_expander::backend";
constexpr auto kSuppressAfterExpansion = std::chrono::milliseconds(300);
constexpr std::uint64_t kEchoWindowMs = 300;

using platform::keys::kBack;
using platform::keys::kControl;
using platform::keys::kDelete;
using platform::keys::kLeftWin;
using platform::keys::kMenu;
using platform::keys::kShift;
constexpr std::uint16_t kCapital = 0x14, kRightWin = 0x5C;

bool down(const platform::KeyStateTable& keys, std::uint16_t vk) { return keys[vk] & 0x80; }

bool is_modifier_or_lock(std::uint16_t v) {
  return (v >= 0x10 && v <= 0x12) || v == kCapital || v == kLeftWin || v == kRightWin || v == 0x90 || v == 0x91 ||
         (v >= 0xA0 && v <= 0xA5);
}
bool is_function_key(std::uint16_t v) { return v >= 0x70 && v <= 0x87; }
bool is_navigation_key(std::uint16_t v) { return v >= 0x21 && v <= 0x28; }

enum class Effect { Insert, DeleteLeft, DeleteRight, Ignore, End };

Effect classify(TypedExpanderHost& host, const platform::KeyStateTable& keys, std::uint16_t v,
                std::optional<char32_t> c) {
  const bool ctrl = down(keys, kControl), alt = down(keys, kMenu), shift = down(keys, kShift);
  const bool win = down(keys, kLeftWin) || down(keys, kRightWin);
  if (is_modifier_or_lock(v)) return Effect::Ignore;
  const HotkeyCombo pressed{ctrl, alt, shift, win, v};
  auto hotkeys = host.bound_hotkeys();
  if (std::find(hotkeys.begin(), hotkeys.end(), pressed) != hotkeys.end()) return Effect::Ignore;
  if (v >= 0xAD && v <= 0xB7) return Effect::Ignore;  // volume and media keys
  if (ctrl) return c && alt && !win ? Effect::Insert : Effect::End;  // AltGr types characters
  if (alt || win) return Effect::End;
  switch (v) {
    case kBack: return Effect::DeleteLeft;
    case kDelete: return shift ? Effect::End : Effect::DeleteRight;
    case 0x1B: return Effect::Ignore;
    case 0x09:
    case 0x0D:
    case 0x2D: return Effect::End;
    default: break;
  }
  if (is_navigation_key(v) || is_function_key(v)) return Effect::End;
  return c ? Effect::Insert : Effect::End;
}

// One effect on the model; false when the session ends.
bool apply(text::FieldSession& s, Effect effect, char32_t c) {
  std::size_t lo = std::min({s.anchor, s.caret, s.text.size()});
  std::size_t hi = std::min(std::max(s.anchor, s.caret), s.text.size());
  switch (effect) {
    case Effect::Insert:
      s.text.replace(lo, hi - lo, 1, c);
      s.anchor = s.caret = lo + 1;
      return true;
    case Effect::DeleteLeft:
    case Effect::DeleteRight:
      if (lo < hi) {  // either key removes the selection
        s.text.erase(lo, hi - lo);
        s.anchor = s.caret = lo;
        return true;
      }
      if (effect == Effect::DeleteLeft) {
        if (lo == 0) return false;  // at the start of the inserted text
        s.text.erase(lo - 1, 1);
        s.anchor = s.caret = lo - 1;
      } else {
        if (lo == s.text.size()) return false;  // at its end
        s.text.erase(lo, 1);
      }
      return true;
    case Effect::Ignore: return true;
    case Effect::End: return false;
  }
  return false;
}

bool before(const std::optional<Clock::TimePoint>& until, Clock::TimePoint now) { return until && now < *until; }

// Sends n Backspaces for the trigger under the facility's lock and keeps the
// model in step. The failure text, or nothing.
std::optional<std::string> erase_trigger(const AppHandle& app, DeliveryState& shared, std::size_t n) {
  auto synthetic = hold_synthetic_input(app, shared);
  const auto delay = std::chrono::milliseconds(settings::get_settings(app).field_stream_char_delay_ms);
  auto keys = shared.input_synthesis.lock();
  if (!keys.ok()) return keys.error();
  auto& session = shared.field_session;
  for (std::size_t i = 0; i < n; ++i) {
    if (auto clicked = keys->keys().click(kBack); !clicked.ok()) {
      session.clear();
      return "Backspace failed: " + clicked.error();
    }
    app.clock().sleep_for(delay);
  }
  // Facility first, slot second: the order of the clipboard paste too.
  session.modify([&](std::optional<text::FieldSession>& s) {
    if (!s) return;
    for (std::size_t i = 0; i < n; ++i) {
      if (!apply(*s, Effect::DeleteLeft, 0)) {
        s.reset();
        return;
      }
    }
    s->stamp_ms = text::monotonic_ms(app.clock());
  });
  return std::nullopt;
}

}  // namespace

void push_typed_char(TypedExpanderState& state, char32_t c) {
  state.typed.push_back(c);
  if (state.typed.size() > kMaxTypedChars) state.typed.erase(0, state.typed.size() - kMaxTypedChars);
}

std::optional<TriggerMatch> find_typed_trigger(const std::u32string& typed, const phrases::PhraseSet& set) {
  std::string lowered;
  for (char32_t c : typed) unicode::append_utf8(lowered, c);
  lowered = unicode::to_lower(lowered);
  std::optional<TriggerMatch> best;
  for (const auto& [key, trigger] : set.typed_triggers) {
    if (key.empty()) continue;
    std::string candidate = "." + key;
    if (lowered.size() < candidate.size() || lowered.compare(lowered.size() - candidate.size(), candidate.size(), candidate) != 0)
      continue;
    std::size_t chars = unicode::char_count(candidate);
    if (!best || chars > best->chars) best = TriggerMatch{trigger, chars};
  }
  return best;
}

void typed_expander_expand(const AppHandle& app, DeliveryState& shared, TypedExpanderHost& host,
                           TypedExpanderState& state, std::string_view expansion, std::size_t trigger_chars,
                           std::optional<std::int64_t> phrase_id) {
  bool pasted = false;
  {
    // Held for the whole expansion: the program's own Backspaces and paste
    // keys must reach neither the typed text nor the session model.
    auto synthetic = hold_synthetic_input(app, shared);
    if (auto failure = erase_trigger(app, shared, trigger_chars))
      LOG_WARN(kTypedExpanderLogTarget, "typed-expander: failed to erase trigger: {}", *failure);
    auto paste = paste_with_clipboard(expansion, app, shared);
    if (!paste.ok()) LOG_WARN(kTypedExpanderLogTarget, "typed-expander: failed to paste expansion: {}", paste.error());
    pasted = paste.ok();
  }
  state.typed.resize(state.typed.size() >= trigger_chars ? state.typed.size() - trigger_chars : 0);
  if (pasted && settings::get_settings(app).field_auto_jump) {
    std::size_t fields = text::count_field_markers(expansion);
    if (fields > 0) {
      auto synthetic = hold_synthetic_input(app, shared);
      field_jump(app, shared, text::FieldJumpDirection{text::FieldJumpDirection::Kind::FirstOfInsert, fields});
    }
  }
  state.suppress_until = app.clock().now() + kSuppressAfterExpansion;
  if (!pasted) return;
  audio::play_expansion_sound(app);
  if (phrase_id) host.usage().record_usage(app.clock().wall_now(), 0, {*phrase_id});
}

void field_session_click(DeliveryState& shared) {
  if (shared.field_session.active()) shared.field_session.clear();
}

void track_field_session_key(const AppHandle& app, DeliveryState& shared, TypedExpanderHost& host,
                             const TypedExpanderState& state, std::uint16_t virtual_key,
                             std::optional<char32_t> character, bool injected, bool sending) {
  if (!shared.field_session.active()) return;
  const std::uint64_t now_ms = text::monotonic_ms(app.clock());
  if (injected) {
    const std::uint64_t ended = shared.synthetic_input.ended_ms();
    const std::uint64_t since = now_ms > ended ? now_ms - ended : 0;
    if (sending || before(state.suppress_until, app.clock().now()) || since < kEchoWindowMs) return;
  }
  Effect effect = classify(host, state.key_state, virtual_key, character);
  shared.field_session.modify([&](std::optional<text::FieldSession>& s) {
    if (!s) return;
    // A key the user pressed while the program typed: the model cannot tell
    // where it landed.
    if (sending && effect != Effect::Ignore) effect = Effect::End;
    if (effect == Effect::Ignore) return;
    if (!apply(*s, effect, character.value_or(0))) {
      s.reset();
      return;
    }
    s->stamp_ms = now_ms;
    if (s->text.size() > text::kMaxFieldSessionChars) s.reset();
  });
}

void handle_raw_input(const AppHandle& app, DeliveryState& shared, TypedExpanderHost& host, TypedExpanderState& state,
                      const platform::RawInput& input) {
  if (const auto* mouse = std::get_if<platform::RawMouseInput>(&input)) {
    if (!mouse->button_down) return;
    field_session_click(shared);
    // The click may have put the caret in another field: Backspaces for a
    // trigger finished there would erase the wrong text.
    state.typed.clear();
    return;
  }
  const auto& key = std::get<platform::RawKeyInput>(input);
  const std::uint16_t v = key.virtual_key;
  if (v > 254) return;
  const bool sided = v >= 0xA0 && v <= 0xA5;
  const std::uint16_t generic = static_cast<std::uint16_t>(0x10 + (v - 0xA0) / 2);
  if (key.release) {
    state.key_state[v] &= 0x7F;
    if (sided) state.key_state[generic] &= 0x7F;
    return;
  }
  state.key_state[v] |= 0x80;
  if (v == kCapital || v == 0x90 || v == 0x91) state.key_state[v] ^= 0x01;
  if (sided) state.key_state[generic] |= 0x80;

  enum class Class { Erase, Reset, Ignore, Text };
  Class cls = Class::Text;
  if (v == kBack) {
    cls = Class::Erase;
  } else if (v == 0x09 || v == 0x0D || v == 0x1B || is_navigation_key(v) || v == 0x2D || v == kDelete) {
    cls = Class::Reset;
  } else if (is_modifier_or_lock(v) || is_function_key(v)) {
    cls = Class::Ignore;
  }
  const bool sending = shared.synthetic_input.counter() != 0;
  std::optional<char32_t> character;
  if (cls == Class::Text && !sending) {
    auto unit = app.platform().raw_input->key_to_text(v, key.scan_code, state.key_state);
    if (unit && !(*unit >= 0xD800 && *unit <= 0xDFFF) && *unit >= 0x20 && !(*unit >= 0x7F && *unit <= 0x9F))
      character = *unit;
  }
  track_field_session_key(app, shared, host, state, v, character, key.injected, sending);
  if (sending) return;  // the program's own keys never reach the typed text
  if (before(state.suppress_until, app.clock().now())) return;
  switch (cls) {
    case Class::Erase:
      if (!state.typed.empty()) state.typed.pop_back();
      return;
    case Class::Reset: state.typed.clear(); return;
    case Class::Ignore: return;
    case Class::Text: break;
  }
  if (!character) return;
  push_typed_char(state, *character);
  auto set = host.phrase_set();
  if (!set) return;
  if (auto match = find_typed_trigger(state.typed, *set))
    typed_expander_expand(app, shared, host, state, match->trigger.expansion, match->chars, match->trigger.phrase_id);
}

void TypedExpanderController::start(const AppHandle& app) {
  auto lock = mutex_.lock();  // held to the end, the wait for the report included
  if (monitor_) return;
  auto [report, reported] = oneshot<std::uint32_t>();
  auto thread = spawn_named("murmex-typed-expander", [app, shared = shared_, host = host_,
                                                      report = std::move(report)]() mutable {
    auto& flags = shared->typed_expander;
    auto session = app.platform().raw_input->open_raw_session();
    if (!session.ok()) {
      LOG_ERROR(kTypedExpanderLogTarget, "typed-expander: CreateWindowExW failed: {}", session.error());
      report.send(0);
      return;
    }
    auto mouse = (*session)->register_mouse();
    flags.mouse_input.store(mouse.ok());
    if (!mouse.ok())
      LOG_WARN(kTypedExpanderLogTarget, "typed-expander: mouse raw input unavailable; field sessions can't see clicks");
    if (!(*session)->register_keyboard().ok()) {
      LOG_ERROR(kTypedExpanderLogTarget, "typed-expander: RegisterRawInputDevices failed");
      report.send(0);
      return;
    }
    TypedExpanderState state;
    report.send((*session)->thread_id());
    while (auto input = (*session)->next()) handle_raw_input(app, *shared, *host, state, *input);
  });
  if (!thread.ok()) {
    LOG_ERROR(kTypedExpanderLogTarget, "Failed to spawn typed-expander thread: {}", thread.error());
    return;
  }
  auto id = reported.recv();
  if (!id || *id == 0) {
    LOG_ERROR(kTypedExpanderLogTarget, "Typed-expander monitor failed to start; not running.");
    (void)thread->join();
    return;
  }
  LOG_INFO(kTypedExpanderLogTarget, "Typed text expander monitor started (thread {}).", *id);
  shared_->typed_expander.running.store(true);
  monitor_ = MonitorHandle{std::move(*thread), *id};
}

void TypedExpanderController::stop(const AppHandle& app) {
  std::optional<MonitorHandle> monitor;
  {
    auto lock = mutex_.lock();
    monitor.swap(monitor_);
  }
  if (!monitor) return;
  shared_->typed_expander.running.store(false);
  shared_->field_session.clear();
  (void)app.platform().raw_input->post_quit(monitor->thread_id);
  (void)monitor->thread.join();
  LOG_INFO(kTypedExpanderLogTarget, "Typed text expander monitor stopped.");
}

bool TypedExpanderController::running() {
  auto lock = mutex_.lock();
  return monitor_.has_value();
}

Status change_typed_expander_setting(const AppHandle& app, TypedExpanderController& controller, bool enabled) {
  auto stored =
      settings::save_settings(app, [&](settings::AppSettings& s) { s.experimental_typed_expander = enabled; });
  if (!stored) return stored;
  if (enabled) {
    controller.start(app);
  } else {
    controller.stop(app);
  }
  return {};
}

}  // namespace murmex::delivery
