#include "delivery/field_navigation.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "common/log.h"
#include "delivery/delivery_state.h"
#include "delivery/synthetic_input.h"
#include "platform/raw_input.h"
#include "platform/window_focus.h"
#include "settings/settings_service.h"

namespace murmex::delivery {
namespace {

constexpr const char* kFieldNavigationLogTarget = "murmex_app_lib::field_nav";
constexpr std::uint32_t kNoFieldHintMs = 1600;

void repeat(FieldPlan& plan, FieldKey key, std::size_t times) { plan.insert(plan.end(), times, key); }

std::uint16_t key_code(FieldKey key) {
  switch (key) {
    case FieldKey::Left:
    case FieldKey::ShiftLeft: return platform::keys::kLeft;
    case FieldKey::Right:
    case FieldKey::ShiftRight: return platform::keys::kRight;
    case FieldKey::Delete: return platform::keys::kDelete;
  }
  return platform::keys::kRight;
}

bool needs_shift(FieldKey key) { return key == FieldKey::ShiftLeft || key == FieldKey::ShiftRight; }

const char* via_name(FieldJumpVia via) {
  switch (via) {
    case FieldJumpVia::ViaUiAutomation: return "ViaUiAutomation";
    case FieldJumpVia::ViaKeystrokes: return "ViaKeystrokes";
    case FieldJumpVia::NoField: return "NoField";
  }
  return "NoField";
}

std::string direction_name(const text::FieldJumpDirection& d) {
  switch (d.kind) {
    case text::FieldJumpDirection::Kind::Next: return "Next";
    case text::FieldJumpDirection::Kind::Previous: return "Previous";
    case text::FieldJumpDirection::Kind::FirstOfInsert: return fmt::format("FirstOfInsert({})", d.count);
  }
  return "Next";
}

void log_uia_answer(const UiaResult& result) {
  if (result.ok()) {
    LOG_DEBUG(kFieldNavigationLogTarget, "UIA: {}", describe(*result));
  } else {
    LOG_DEBUG(kFieldNavigationLogTarget, "UIA unavailable: {}", describe(result.error()));
  }
}

bool uia_selected(const UiaResult& result) {
  return result.ok() && result->kind == UiaReply::Kind::Outcome && result->outcome.kind == Outcome::Kind::Selected;
}

using TargetFinder = std::optional<text::FieldMarker> (*)(const std::vector<text::FieldMarker>&, const text::FieldSession&,
                                                          std::size_t count);

// Plans keys on the session and moves the model by them, all in one hold of
// the slot's lock: `plan_on` turns a valid session into the plan and changes
// its text, anchor and caret as the plan will; nothing leaves it untouched.
// An invalid session is dropped. The keys to type, or nothing.
template <typename PlanOn>
std::optional<FieldPlan> plan_on_session(const AppHandle& app, DeliveryState& state, PlanOn plan_on) {
  const auto& focus = *app.platform().window_focus;
  platform::WindowHandle foreground = focus.foreground_window();
  platform::WindowHandle control = foreground != 0 ? focus.focused_control(foreground) : 0;
  const std::uint64_t now = text::monotonic_ms(app.clock());
  return state.field_session.modify([&](std::optional<text::FieldSession>& s) -> std::optional<FieldPlan> {
    if (!s) return std::nullopt;
    if (!text::session_valid(*s, foreground, control, now)) {
      s.reset();
      return std::nullopt;
    }
    text::FieldSession moved = *s;
    auto plan = plan_on(moved);
    if (!plan) return std::nullopt;
    moved.stamp_ms = now;
    *s = std::move(moved);
    return plan;
  });
}

// Types a plan made on the session; a failure ends the session.
bool type_session_plan(const AppHandle& app, DeliveryState& state, const FieldPlan& plan) {
  // The model may change between its update and the typing; the typed plan
  // is the one applied to the model.
  if (auto typed = field_jump_keystrokes(app, state, plan); !typed.ok()) {
    LOG_WARN(kFieldNavigationLogTarget, "Field jump keystrokes failed: {}", typed.error());
    state.field_session.clear();
    return false;
  }
  return true;
}

// A keystroke jump on the session to the marker `find_target` picks.
bool keystroke_jump(const AppHandle& app, DeliveryState& state, TargetFinder find_target, std::size_t count) {
  auto plan = plan_on_session(app, state, [&](text::FieldSession& s) -> std::optional<FieldPlan> {
    auto target = find_target(text::parse_field_markers(s.text), s, count);
    if (!target) return std::nullopt;
    auto planned = plan_field_keys(s.anchor, s.caret, *target);
    if (!planned) return std::nullopt;
    auto moved = simulate_field_keys(s.text, s.anchor, s.caret, *planned);
    if (!moved) return std::nullopt;
    std::tie(s.anchor, s.caret) = *moved;
    return planned;
  });
  return plan && type_session_plan(app, state, *plan);
}

std::optional<text::FieldMarker> next_target(const std::vector<text::FieldMarker>& markers,
                                             const text::FieldSession& s, std::size_t) {
  if (markers.empty()) return std::nullopt;
  std::size_t from = std::max(s.anchor, s.caret);
  for (const auto& m : markers)
    if (m.first >= from) return m;
  return markers.front();  // wrap
}

std::optional<text::FieldMarker> previous_target(const std::vector<text::FieldMarker>& markers,
                                                 const text::FieldSession& s, std::size_t) {
  if (markers.empty()) return std::nullopt;
  std::size_t to = std::min(s.anchor, s.caret);
  for (auto m = markers.rbegin(); m != markers.rend(); ++m)
    if (m->second <= to) return *m;
  return markers.back();  // wrap
}

std::optional<text::FieldMarker> first_of_insert_target(const std::vector<text::FieldMarker>& markers,
                                                        const text::FieldSession& s, std::size_t n) {
  if (n == 0) return std::nullopt;
  std::size_t to = std::min(s.anchor, s.caret);
  std::size_t before = static_cast<std::size_t>(
      std::count_if(markers.begin(), markers.end(), [&](const auto& m) { return m.second <= to; }));
  if (before < n) return std::nullopt;
  return markers[before - n];
}

void finish(DeliveryState& state, FieldJumpVia via) {
  if (via != FieldJumpVia::NoField) return;
  if (auto& hint = state.fields.overlay_hint) hint("noField", kNoFieldHintMs);
}

}  // namespace

std::optional<FieldPlan> plan_field_keys(std::size_t anchor, std::size_t caret, text::FieldMarker marker) {
  auto [start, end] = marker;
  if (end < start) return std::nullopt;
  FieldPlan plan;
  // Count first, so a far target is refused before anything is built.
  std::size_t lo = std::min(anchor, caret), hi = std::max(anchor, caret);
  std::size_t moves;
  if (lo == hi) {
    moves = start > caret ? start - caret : caret - start;
  } else if (start < hi) {
    moves = 1 + (start > lo ? start - lo : lo - start);
  } else {
    moves = 1 + (start - hi);
  }
  if (moves + (end - start) > kMaxPlanSteps) return std::nullopt;
  if (lo == hi) {
    if (start > caret) {
      repeat(plan, FieldKey::Right, start - caret);
    } else {
      repeat(plan, FieldKey::Left, caret - start);
    }
  } else if (start < hi) {
    plan.push_back(FieldKey::Left);  // collapses the selection to its start
    if (start > lo) {
      repeat(plan, FieldKey::Right, start - lo);
    } else {
      repeat(plan, FieldKey::Left, lo - start);
    }
  } else {
    plan.push_back(FieldKey::Right);  // collapses it to its end
    repeat(plan, FieldKey::Right, start - hi);
  }
  repeat(plan, FieldKey::ShiftRight, end - start);
  return plan;
}

std::optional<std::pair<std::size_t, std::size_t>> simulate_field_keys(std::u32string& text, std::size_t anchor,
                                                                       std::size_t caret, const FieldPlan& plan) {
  if (anchor > text.size() || caret > text.size()) return std::nullopt;
  for (FieldKey key : plan) {
    std::size_t lo = std::min(anchor, caret), hi = std::max(anchor, caret);
    bool selection = lo != hi;
    switch (key) {
      case FieldKey::Left:
        if (selection) {
          anchor = caret = lo;
        } else if (caret == 0) {
          return std::nullopt;
        } else {
          anchor = caret = caret - 1;
        }
        break;
      case FieldKey::Right:
        if (selection) {
          anchor = caret = hi;
        } else if (caret == text.size()) {
          return std::nullopt;
        } else {
          anchor = caret = caret + 1;
        }
        break;
      case FieldKey::ShiftLeft:
        if (caret == 0) return std::nullopt;
        --caret;
        break;
      case FieldKey::ShiftRight:
        if (caret == text.size()) return std::nullopt;
        ++caret;
        break;
      case FieldKey::Delete:
        if (selection) {
          text.erase(lo, hi - lo);
          anchor = caret = lo;
        } else if (caret == text.size()) {
          return std::nullopt;
        } else {
          text.erase(caret, 1);
        }
        break;
    }
  }
  return std::pair{anchor, caret};
}

Status field_jump_keystrokes(const AppHandle& app, DeliveryState& state, const FieldPlan& plan) {
  if (plan.empty()) return {};
  auto synthetic = hold_synthetic_input(app, state);
  auto settings = settings::get_settings(app);
  const std::uint64_t floor_ms = settings.live_typing == settings::LiveTypingMode::Compatible ? 20 : 2;
  const auto delay = std::chrono::milliseconds(std::max<std::uint64_t>(settings.field_stream_char_delay_ms, floor_ms));

  auto session = state.input_synthesis.lock();  // held for the whole plan
  if (!session.ok()) return std::move(session).take_error();
  platform::KeySynthesizer& keys = session->keys();

  bool shift_held = false;
  Status result;
  for (FieldKey key : plan) {
    if (needs_shift(key) != shift_held) {
      auto changed = shift_held ? keys.release(platform::keys::kShift) : keys.press(platform::keys::kShift);
      if (!changed.ok()) {
        result = make_error("Shift failed: {}", changed.error());
        break;
      }
      shift_held = !shift_held;
      app.clock().sleep_for(delay);
    }
    if (auto clicked = keys.click(key_code(key)); !clicked.ok()) {
      result = make_error("Key failed: {}", clicked.error());
      break;
    }
    app.clock().sleep_for(delay);
  }
  if (shift_held) (void)keys.release(platform::keys::kShift);  // best effort, also after a failure
  return result;
}

namespace {

// Asks the accessibility worker to select; a selection leaves the session
// model without a known caret, so it ends.
bool select_through_uia(DeliveryState& state, const UiaRequest& request) {
  auto answer = state.fields.uia.call(request);
  if (!uia_selected(answer)) {
    log_uia_answer(answer);
    return false;
  }
  LOG_DEBUG(kFieldNavigationLogTarget, "UIA selected a {}-char field", answer->outcome.field_chars);
  state.field_session.clear();
  return true;
}

// A keystroke jump once the hotkey's modifiers are up; false without a session.
bool jump_by_keystrokes(const AppHandle& app, DeliveryState& state, TargetFinder find_target, std::size_t count) {
  if (!state.field_session.current()) return false;
  if (!wait_for_modifiers_released(app)) {
    LOG_INFO(kFieldNavigationLogTarget, "Field jump skipped: modifier keys still held");
    return false;
  }
  return keystroke_jump(app, state, find_target, count);
}

}  // namespace

FieldJumpVia field_jump(const AppHandle& app, DeliveryState& state, text::FieldJumpDirection direction) {
  using Kind = text::FieldJumpDirection::Kind;
  FieldJumpVia via = FieldJumpVia::NoField;
  if (direction.kind != Kind::FirstOfInsert) {
    // UI Automation first; the session only when it selected nothing.
    const bool backward = direction.kind == Kind::Previous;
    if (select_through_uia(state, UiaRequest::jump(backward))) {
      via = FieldJumpVia::ViaUiAutomation;
    } else if (jump_by_keystrokes(app, state, backward ? previous_target : next_target, 0)) {
      via = FieldJumpVia::ViaKeystrokes;
    }
  } else {
    // The session first: it knows exactly which text was just inserted.
    if (jump_by_keystrokes(app, state, first_of_insert_target, direction.count)) {
      via = FieldJumpVia::ViaKeystrokes;
    } else if (select_through_uia(state, UiaRequest::first_of_insert(direction.count))) {
      via = FieldJumpVia::ViaUiAutomation;
    }
  }
  LOG_INFO(kFieldNavigationLogTarget, "Field command {}: {}", direction_name(direction), via_name(via));
  finish(state, via);
  return via;
}

namespace {

// Removes every marker of the session by keystrokes: one plan, from the last
// marker to the first, checked on a copy of the model before anything is typed.
bool clear_by_keystrokes(const AppHandle& app, DeliveryState& state) {
  if (!wait_for_modifiers_released(app)) {
    LOG_INFO(kFieldNavigationLogTarget, "Field jump skipped: modifier keys still held");
    return false;
  }
  auto plan = plan_on_session(app, state, [](text::FieldSession& s) -> std::optional<FieldPlan> {
    auto markers = text::parse_field_markers(s.text);
    if (markers.empty()) return std::nullopt;
    FieldPlan combined;
    for (auto m = markers.rbegin(); m != markers.rend(); ++m) {
      if (combined.size() > kMaxPlanSteps) return std::nullopt;
      auto plan = plan_field_keys(s.anchor, s.caret, *m);
      if (!plan) return std::nullopt;
      plan->push_back(FieldKey::Delete);
      auto moved = simulate_field_keys(s.text, s.anchor, s.caret, *plan);
      if (!moved) return std::nullopt;
      std::tie(s.anchor, s.caret) = *moved;
      combined.insert(combined.end(), plan->begin(), plan->end());
    }
    return combined;
  });
  return plan && type_session_plan(app, state, *plan);
}

constexpr std::size_t kMaxClearedByUia = 200;

std::size_t clear_by_uia(const AppHandle& app, DeliveryState& state) {
  auto& fields = state.fields;
  if (!wait_for_modifiers_released(app)) return 0;
  // Only markers the program put into this control are removed: the loop
  // below deletes whatever it selects, and the user's own "[1]" or "[sic]"
  // elsewhere in the document is not a field of ours.
  std::vector<std::u32string> ours = inserted_markers_here(app, fields);
  if (ours.empty()) return 0;
  const std::size_t limit = std::min(kMaxClearedByUia, ours.size());
  std::sort(ours.begin(), ours.end());
  ours.erase(std::unique(ours.begin(), ours.end()), ours.end());
  auto counted = fields.uia.call(UiaRequest::count_in_document(ours));
  if (!counted.ok() || counted->kind != UiaReply::Kind::Count || counted->count == 0) return 0;
  std::size_t total = counted->count, removed = 0;
  for (;;) {
    if (!uia_selected(fields.uia.call(UiaRequest::first_in_document(ours)))) break;
    if (!field_jump_keystrokes(app, state, {FieldKey::Delete}).ok()) break;
    auto now = fields.uia.call(UiaRequest::count_in_document(ours));
    if (!now.ok() || now->kind != UiaReply::Kind::Count) break;
    // A deletion that did not lower the count would loop for ever.
    if (now->count >= total) break;
    removed += total - now->count;
    if (now->count == 0) break;
    total = now->count;
    if (removed >= limit) break;
  }
  if (removed > 0) forget_inserted_markers(fields);
  return removed;
}

}  // namespace

FieldJumpVia clear_remaining_fields(const AppHandle& app, DeliveryState& state) {
  FieldJumpVia via = FieldJumpVia::NoField;
  if (state.field_session.current() && clear_by_keystrokes(app, state)) {
    via = FieldJumpVia::ViaKeystrokes;
  } else if (clear_by_uia(app, state) > 0) {
    via = FieldJumpVia::ViaUiAutomation;
  }
  LOG_INFO(kFieldNavigationLogTarget, "Clear remaining fields: {}", via_name(via));
  finish(state, via);
  return via;
}

}  // namespace murmex::delivery
