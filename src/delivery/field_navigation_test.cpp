#include "delivery/field_navigation.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "common/testing/log_capture.h"
#include "delivery/clipboard_paste.h"
#include "delivery/field_state.h"
#include "delivery/delivery_state.h"
#include "delivery/testing/delivery_app.h"
#include "delivery/testing/field_app.h"
#include "settings/settings_service.h"

namespace murmex::delivery {
namespace {

using K = FieldKey;
using testing::FieldApp;
using Dir = text::FieldJumpDirection;

const Dir kNext{Dir::Kind::Next, 0};
std::size_t count_field_markers_in(const std::string& text) { return text::count_field_markers(text); }
const Dir kPrevious{Dir::Kind::Previous, 0};
Dir first_of_insert(std::size_t n) { return {Dir::Kind::FirstOfInsert, n}; }

TEST(FieldPlan, PlansMovesAndSelectionFromAnySelection) {
  struct Case {
    std::size_t anchor, caret;
    text::FieldMarker target;
    FieldPlan plan;
  };
  const Case cases[] = {
      {0, 0, {2, 4}, {K::Right, K::Right, K::ShiftRight, K::ShiftRight}},
      {5, 5, {3, 4}, {K::Left, K::Left, K::ShiftRight}},
      // A selection ahead of the target collapses to its start first...
      {6, 9, {1, 3}, {K::Left, K::Left, K::Left, K::Left, K::Left, K::Left, K::ShiftRight, K::ShiftRight}},
      // ...one behind it (caret on the moving end or not) to its end.
      {4, 1, {6, 7}, {K::Right, K::Right, K::Right, K::ShiftRight}},
  };
  for (const auto& k : cases) {
    auto plan = plan_field_keys(k.anchor, k.caret, k.target);
    ASSERT_TRUE(plan) << k.anchor << "," << k.caret;
    EXPECT_EQ(*plan, k.plan) << k.anchor << "," << k.caret;
    // The plan lands exactly on the target in the model.
    std::u32string text(12, U'x');
    auto moved = simulate_field_keys(text, k.anchor, k.caret, *plan);
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, k.target);
  }
  EXPECT_TRUE(plan_field_keys(0, 0, {3990, kMaxPlanSteps}));
  EXPECT_FALSE(plan_field_keys(0, 0, {3990, kMaxPlanSteps + 1}));
  EXPECT_FALSE(plan_field_keys(5000, 5000, {0, 3}));
}

TEST(FieldPlan, SimulationFailsOnImpossibleStepsAndDeletes) {
  struct Case {
    std::size_t anchor, caret;
    FieldPlan plan;
    std::optional<std::pair<std::size_t, std::size_t>> result;
    std::u32string text;
  };
  const Case cases[] = {
      {0, 0, {K::Left}, std::nullopt, U"abc"},
      {3, 3, {K::Right}, std::nullopt, U"abc"},
      {0, 0, {K::ShiftLeft}, std::nullopt, U"abc"},
      {3, 3, {K::ShiftRight}, std::nullopt, U"abc"},
      {3, 3, {K::Delete}, std::nullopt, U"abc"},
      {1, 1, {K::Delete}, std::pair<std::size_t, std::size_t>{1, 1}, U"ac"},
      {0, 2, {K::Delete}, std::pair<std::size_t, std::size_t>{0, 0}, U"c"},
      {2, 2, {K::ShiftLeft, K::ShiftLeft}, std::pair<std::size_t, std::size_t>{2, 0}, U"abc"},
      {2, 0, {K::Right}, std::pair<std::size_t, std::size_t>{2, 2}, U"abc"},
  };
  for (const auto& k : cases) {
    std::u32string text = U"abc";
    EXPECT_EQ(simulate_field_keys(text, k.anchor, k.caret, k.plan), k.result);
    if (k.result) {
      EXPECT_EQ(text, k.text);
    }
  }
}

TEST(FieldJump, KeystrokesMoveThroughTheSessionWithWrap) {
  FieldApp d;
  d.uia->set_text_pattern(false);  // the control offers no text pattern: keystrokes only
  auto& state = d.state->field_session;
  // "[a] x [b]": the first field selected.
  d.start_session("[a] x [b]", 0, 3);
  struct Step {
    Dir direction;
    std::pair<std::size_t, std::size_t> selection;
  };
  const Step steps[] = {
      {kNext, {6, 9}},      // the following field
      {kNext, {0, 3}},      // wrap to the first
      {kPrevious, {6, 9}},  // wrap to the last
      {kPrevious, {0, 3}},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(field_jump(*d.app, *d.state, step.direction), FieldJumpVia::ViaKeystrokes);
    auto s = state.current();
    ASSERT_TRUE(s);
    EXPECT_EQ(std::pair(s->anchor, s->caret), step.selection);
  }
  EXPECT_TRUE(d.hints.empty());
  // Shift goes down for the selection and is released at the end.
  d.keys->clear_log();
  d.start_session("[a] x", 5, 5);
  EXPECT_EQ(field_jump(*d.app, *d.state, kNext), FieldJumpVia::ViaKeystrokes);
  EXPECT_EQ(d.keys->log(), (std::vector<std::string>{"click:0x25", "click:0x25", "click:0x25", "click:0x25",
                                                     "click:0x25", "down:0x10", "click:0x27", "click:0x27",
                                                     "click:0x27", "up:0x10"}));
}

TEST(FieldJump, UiAutomationFirstThenTheSessionIsGone) {
  FieldApp d;
  auto& state = d.state->field_session;
  d.uia->set_text("[a] x [b]", 4, 4);
  d.start_session("[a] x [b]", 4, 4);
  log::ScopedCapture logs;
  EXPECT_EQ(field_jump(*d.app, *d.state, kNext), FieldJumpVia::ViaUiAutomation);
  EXPECT_EQ(d.uia->selection(), std::make_pair(std::size_t{6}, std::size_t{9}));
  EXPECT_FALSE(state.current());
  EXPECT_EQ(logs->count("Field command Next: ViaUiAutomation"), 1u);
  // With the tree failing now, the keystroke fallback has nothing to work with.
  d.uia->set_text_pattern(false);
  EXPECT_EQ(field_jump(*d.app, *d.state, kNext), FieldJumpVia::NoField);
  EXPECT_EQ(d.hints, (std::vector<std::pair<std::string, std::uint32_t>>{{"noField", 1600}}));
  EXPECT_EQ(logs->count("UIA unavailable: Unsupported"), 1u);
}

TEST(FieldJump, FirstOfInsertTriesTheSessionThenUiAutomation) {
  FieldApp d;
  // Two fields just inserted after an earlier one; the caret at the end.
  d.start_session("[old] then [a] and [b]", 22, 22);
  EXPECT_EQ(field_jump(*d.app, *d.state, first_of_insert(2)), FieldJumpVia::ViaKeystrokes);
  auto s = d.state->field_session.current();
  ASSERT_TRUE(s);
  EXPECT_EQ(std::pair(s->anchor, s->caret), std::pair(std::size_t{11}, std::size_t{14}));

  // Count 0 selects nothing by either way.
  d.uia->set_text("[a]", 3, 3);
  EXPECT_EQ(field_jump(*d.app, *d.state, first_of_insert(0)), FieldJumpVia::NoField);
  // A target beyond the plan limit is not typed; the tree does it instead.
  d.keys->clear_log();
  d.start_session("[a]" + std::string(kMaxPlanSteps + 10, 'x'), kMaxPlanSteps + 13, kMaxPlanSteps + 13);
  EXPECT_EQ(field_jump(*d.app, *d.state, first_of_insert(1)), FieldJumpVia::ViaUiAutomation);
  EXPECT_TRUE(d.keys->log().empty());
}

TEST(FieldJump, InvalidSessionsAndFailedTypingEndTheSession) {
  FieldApp d;
  d.uia->set_text_pattern(false);
  auto& state = d.state->field_session;
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"other window", [&] { d.windows->open_window(2), d.windows->set_foreground(2); }},
      {"other control", [&] { d.windows->set_focused_control(1, 12); }},
      {"too old", [&] { d.clock->advance(std::chrono::milliseconds(text::kFieldSessionLifetimeMs + 1)); }},
      {"typing fails", [&] { d.keys->fail_call(2, "blocked"); }},
  };
  for (const auto& k : cases) {
    d.windows->set_foreground(1);
    d.windows->set_focused_control(1, 11);
    d.start_session("[a] [b]", 0, 0);
    k.change();
    EXPECT_EQ(field_jump(*d.app, *d.state, kNext), FieldJumpVia::NoField) << k.name;
    EXPECT_FALSE(state.current()) << k.name;
  }
}

TEST(FieldJump, WaitsForTheHotkeysModifiers) {
  FieldApp d;
  d.uia->set_text_pattern(false);
  d.start_session("x [a]", 0, 0);
  log::ScopedCapture logs;
  d.input->press(platform::sim::vk::kControl);
  auto started = d.clock->now();
  EXPECT_EQ(field_jump(*d.app, *d.state, kNext), FieldJumpVia::NoField);
  EXPECT_GE(d.clock->now() - started, std::chrono::milliseconds(1500));
  EXPECT_EQ(logs->count("Field jump skipped: modifier keys still held"), 1u);
  EXPECT_TRUE(d.keys->log().empty());
  d.input->release(platform::sim::vk::kControl);
  EXPECT_EQ(field_jump(*d.app, *d.state, kNext), FieldJumpVia::ViaKeystrokes);
}

// A pasted text with line breaks written any way: the control holds each break
// as one character, and so must the session, or every jump across a break
// lands off by one per CR LF and clearing deletes the user's text.
TEST(FieldJump, KeystrokesAfterAPasteWithLineBreaksHitTheFields) {
  struct Case {
    const char* what;
    const char* first_break;
    const char* second_break;
    const char* held_second_break;  // as the control holds it; the first is always one line feed
  };
  const Case cases[] = {
      {"CR LF", "\r\n", "\r\n", "\n"},
      {"lone CR", "\r", "\r", "\n"},
      {"LF", "\n", "\n", "\n"},
      {"mixed, with a blank line", "\r\n", "\n\r", "\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::DeliveryApp t;
    t.track_field_sessions();
    const std::string pasted = std::string("Dose [mg]") + c.first_break + "Route ***" + c.second_break + "Notes";
    auto selected = [&] {
      const auto from = std::min(t.field->anchor(), t.field->caret());
      const auto to = std::max(t.field->anchor(), t.field->caret());
      return t.field->text().substr(from, to - from);  // ASCII here
    };
    t.run_on_clock([&] { ASSERT_TRUE(paste_with_clipboard(pasted, *t.app, *t.state).ok()); });
    ASSERT_EQ(t.field->text(), std::string("Dose [mg]\nRoute ***") + c.held_second_break + "Notes");

    FieldJumpVia via{};
    t.run_on_clock([&] { via = field_jump(*t.app, *t.state, kPrevious); });
    EXPECT_EQ(via, FieldJumpVia::ViaKeystrokes);
    EXPECT_EQ(selected(), "***");
    t.run_on_clock([&] { via = field_jump(*t.app, *t.state, kPrevious); });
    EXPECT_EQ(selected(), "[mg]");

    t.run_on_clock([&] { via = clear_remaining_fields(*t.app, *t.state); });
    EXPECT_EQ(via, FieldJumpVia::ViaKeystrokes);
    EXPECT_EQ(t.field->text(), std::string("Dose \nRoute ") + c.held_second_break + "Notes");
  }
}

TEST(ClearFields, KeystrokesRemoveEveryMarkerFromTheLast) {
  FieldApp d;
  d.start_session("a [x] b *** c", 13, 13);
  EXPECT_EQ(clear_remaining_fields(*d.app, *d.state), FieldJumpVia::ViaKeystrokes);
  auto s = d.state->field_session.current();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->text, U"a  b  c");
  auto log = d.keys->log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "click:0x2e"), 2);
  EXPECT_EQ(log.back(), "click:0x2e");
}

TEST(ClearFields, UiAutomationRemovesOnlyTheMarkersTheProgramInserted) {
  FieldApp d;
  d.uia->set_text("Ref [1]. [a] x *** y [b]", 0, 0);
  // Nothing inserted into this control: nothing is the program's to remove.
  EXPECT_EQ(clear_remaining_fields(*d.app, *d.state), FieldJumpVia::NoField);
  EXPECT_EQ(d.uia->text_utf8(), "Ref [1]. [a] x *** y [b]");

  note_inserted_markers(*d.app, d.state->fields, "[a] x *** y [b]");
  EXPECT_EQ(clear_remaining_fields(*d.app, *d.state), FieldJumpVia::ViaUiAutomation);
  EXPECT_EQ(d.uia->text_utf8(), "Ref [1].  x  y ");
  EXPECT_TRUE(inserted_markers_here(*d.app, d.state->fields).empty());

  // Markers inserted into another control do not count here.
  note_inserted_markers(*d.app, d.state->fields, "[c]");
  d.windows->set_focused_control(1, 12);
  d.uia->set_text("[c]", 0, 0);
  EXPECT_EQ(clear_remaining_fields(*d.app, *d.state), FieldJumpVia::NoField);
  EXPECT_EQ(d.uia->text_utf8(), "[c]");
}

TEST(ClearFields, UiAutomationLoopStopsWhenCountsDoNotFallOrAtItsLimit) {
  FieldApp d;
  // A control where Delete does nothing: one attempt, then the loop stops.
  d.uia->set_text("[a]", 0, 0);
  note_inserted_markers(*d.app, d.state->fields, "[a]");
  d.keys->fail_call(1, "ignored");  // the Delete never arrives
  EXPECT_EQ(clear_remaining_fields(*d.app, *d.state), FieldJumpVia::NoField);
  EXPECT_EQ(d.hints.back().first, "noField");

  std::string many;
  for (int i = 0; i < 205; ++i) many += "*** ";
  note_inserted_markers(*d.app, d.state->fields, many);
  d.uia->set_text(many, 0, 0);
  EXPECT_EQ(clear_remaining_fields(*d.app, *d.state), FieldJumpVia::ViaUiAutomation);
  EXPECT_EQ(count_field_markers_in(d.uia->text_utf8()), 5u);
}

}  // namespace
}  // namespace murmex::delivery
