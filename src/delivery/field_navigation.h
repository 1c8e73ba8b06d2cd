// Field navigation: moving the focused control's selection onto a field
// marker (next, previous, the first of a text just inserted) and removing the
// remaining markers. The accessibility worker does it in any control that
// offers the text pattern; inside text the program inserted itself, the field
// session lets it be done with planned arrow and Shift+arrow keystrokes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_context/app_handle.h"
#include "common/result.h"
#include "text/field_markers.h"
#include "text/phrase_expansion.h"

namespace murmex::delivery {

struct DeliveryState;

enum class FieldJumpVia { ViaUiAutomation, ViaKeystrokes, NoField };
enum class FieldKey { Left = 0, Right = 1, ShiftLeft = 2, ShiftRight = 3, Delete = 4 };
using FieldPlan = std::vector<FieldKey>;

inline constexpr std::size_t kMaxPlanSteps = 4000;

// Keys that move the selection from (anchor, caret) onto `marker` and select
// it; nothing when that takes more than kMaxPlanSteps.
std::optional<FieldPlan> plan_field_keys(std::size_t anchor, std::size_t caret, text::FieldMarker marker);
// Applies the plan to the model (Delete changes `text`); the resulting
// (anchor, caret), or nothing when a step cannot be done there.
std::optional<std::pair<std::size_t, std::size_t>> simulate_field_keys(std::u32string& text, std::size_t anchor,
                                                                       std::size_t caret, const FieldPlan& plan);
// Types the plan into the focused control with the key-synthesis facility.
Status field_jump_keystrokes(const AppHandle& app, DeliveryState& state, const FieldPlan& plan);

// Both commands log what they did and show the "noField" hint when nothing
// could be selected; the way they went is returned for the caller's records.
FieldJumpVia field_jump(const AppHandle& app, DeliveryState& state, text::FieldJumpDirection direction);
FieldJumpVia clear_remaining_fields(const AppHandle& app, DeliveryState& state);

}  // namespace murmex::delivery
