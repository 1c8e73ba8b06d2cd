#include "shell/overlay.h"

#include <gtest/gtest.h>

#include "assembly/review_card.h"
#include "common/testing/log_capture.h"
#include "delivery/delivery_state.h"
#include "dictation/selection_actions.h"
#include "dictation/transcribe_action.h"
#include "shell/desktop_shell.h"
#include "shell/testing/shell_desktop.h"
#include "text/phrase_notice.h"

namespace murmex::shell {
namespace {

using namespace std::chrono_literals;
using platform::LogicalPosition;
using platform::LogicalSize;
using platform::Monitor;
using settings::OverlayPosition;
using settings::OverlayStyle;

class RecordingOverlayTest : public ::testing::Test {
 protected:
  RecordingOverlayTest() {
    overlay->use_delivery_state(delivery_state);
    create_recording_overlay(*d.app, *overlay);
  }

  bool visible() const { return d.windows->window(kRecordingOverlayLabel)->visible; }
  std::size_t events(std::string_view name) const { return d.pages->count(name); }

  testing::ShellDesktop d;
  std::shared_ptr<RecordingOverlay> overlay = std::make_shared<RecordingOverlay>(*d.app);
  std::shared_ptr<delivery::DeliveryState> delivery_state = std::make_shared<delivery::DeliveryState>(*d.app);
};

TEST_F(RecordingOverlayTest, IsCreatedHiddenOnTopWithoutFocusOrTaskbarEntry) {
  create_review_overlay(*d.app);
  const auto recording = d.windows->window(kRecordingOverlayLabel);
  const auto review = d.windows->window(kReviewOverlayLabel);
  ASSERT_TRUE(recording && review);
  EXPECT_FALSE(recording->visible);
  EXPECT_FALSE(review->visible);
  EXPECT_EQ(recording->options->inner_size, (LogicalSize{272, 68}));
  EXPECT_EQ(review->options->inner_size, (LogicalSize{420, 340}));
  EXPECT_TRUE(recording->options->always_on_top);
  EXPECT_FALSE(review->options->always_on_top);
  EXPECT_FALSE(recording->options->focusable);
  EXPECT_TRUE(review->options->focusable);
  EXPECT_TRUE(recording->options->skip_taskbar && review->options->skip_taskbar);
  EXPECT_EQ(recording->options->page, "src/overlay/index.html");
  EXPECT_EQ(review->options->page, "src/overlay/review/index.html");
}

TEST(RecordingOverlayStartUp, WithoutAMonitorOnlyTheReviewOverlayExists) {
  testing::ShellDesktop d;
  d.windows->set_monitors({});
  auto overlay = std::make_shared<RecordingOverlay>(*d.app);
  create_recording_overlay(*d.app, *overlay);
  create_review_overlay(*d.app);
  EXPECT_FALSE(d.windows->has_window(kRecordingOverlayLabel));
  EXPECT_TRUE(d.windows->has_window(kReviewOverlayLabel));
  overlay->show("recording");  // nothing to show, and nothing breaks
  overlay->hide();
  EXPECT_EQ(d.pages->count("show-overlay"), 0u);
}

// Hiding the card ends the review whether or not the card exists; only a card
// that exists is hidden and told, and a missing one is no failure to report.
TEST(ReviewCardHide, TellsOnlyAnExistingCardAndEndsTheReviewEitherWay) {
  for (bool card : {true, false}) {
    SCOPED_TRACE(card ? "card made" : "no card");
    testing::ShellDesktop d;
    if (card) {
      create_review_overlay(*d.app);
      ASSERT_TRUE(d.windows->show_window(kReviewOverlayLabel));
    }
    auto in_flight = std::make_shared<dictation::ReviewInFlight>();
    in_flight->value.store(true);
    log::ScopedCapture logs;
    assembly::ReviewCard(*d.app, std::make_shared<delivery::DeliveryState>(*d.app), in_flight).hide_review_overlay();
    EXPECT_FALSE(in_flight->value.load());
    const auto hides = d.pages->named("review-hide");
    ASSERT_EQ(hides.size(), card ? 1u : 0u);
    if (card) {
      EXPECT_EQ(hides.front().target, platform::EventTarget::window(kReviewOverlayLabel));
      EXPECT_FALSE(d.windows->window(kReviewOverlayLabel)->visible);
    }
    EXPECT_TRUE(logs->starting_with("Failed to hide").empty());
  }
}

TEST_F(RecordingOverlayTest, EachStateGetsItsSizeAndPlaceOnTheMonitorUnderThePointer) {
  const Monitor full_hd{0, 0, 1920, 1080, 1.0};
  const Monitor scaled{0, 0, 2880, 1620, 1.5};
  const Monitor right{1920, 0, 2560, 1440, 1.25};
  struct Case {
    std::vector<Monitor> monitors;
    platform::CursorPoint cursor;
    bool input_synthesis;  // the pointer can be read only once it exists
    OverlayPosition edge;
    std::string state;
    LogicalSize size;
    LogicalPosition at;
  };
  const Case cases[] = {
      {{full_hd}, {5, 5}, true, OverlayPosition::Bottom, "recording", {272, 68}, {824, 984}},
      {{full_hd}, {5, 5}, true, OverlayPosition::Top, "recording", {272, 68}, {824, 0}},
      {{full_hd}, {5, 5}, true, OverlayPosition::Bottom, "error", {368, 196}, {776, 856}},
      {{full_hd}, {5, 5}, true, OverlayPosition::Bottom, "Error", {272, 68}, {824, 984}},
      {{full_hd}, {5, 5}, true, OverlayPosition::Top, "transcribing", {272, 68}, {824, 0}},
      {{full_hd}, {5, 5}, true, OverlayPosition::Top, "processing", {272, 68}, {824, 0}},
      {{full_hd}, {5, 5}, true, OverlayPosition::Top, "hint", {272, 68}, {824, 0}},
      {{scaled}, {5, 5}, true, OverlayPosition::Bottom, "streaming", {368, 160}, {776, 892}},
      {{full_hd, right}, {2000, 100}, true, OverlayPosition::Bottom, "recording", {272, 68}, {2424, 1056}},
      // The right edge of the first monitor is outside it.
      {{full_hd, right}, {1920, 1079}, true, OverlayPosition::Bottom, "recording", {272, 68}, {2424, 1056}},
      // The bottom edge too: the pointer below every monitor falls back to the primary one.
      {{right, full_hd}, {100, 1080}, true, OverlayPosition::Bottom, "recording", {272, 68}, {2424, 1056}},
      // Before input synthesis exists the primary monitor is used wherever the pointer is.
      {{full_hd, right}, {2000, 100}, false, OverlayPosition::Bottom, "recording", {272, 68}, {824, 984}},
  };
  for (const auto& c : cases) {
    testing::ShellDesktop desk;
    desk.windows->set_monitors(c.monitors);
    desk.windows->set_cursor(c.cursor.x, c.cursor.y);
    auto delivery_state = std::make_shared<delivery::DeliveryState>(*desk.app);
    if (c.input_synthesis) delivery::initialize_input_synthesis(*desk.app, *delivery_state);
    desk.settings([&](settings::AppSettings& s) { s.overlay_position = c.edge; });
    auto o = std::make_shared<RecordingOverlay>(*desk.app);
    o->use_delivery_state(delivery_state);
    create_recording_overlay(*desk.app, *o);
    o->show(c.state);
    const auto window = desk.windows->window(kRecordingOverlayLabel);
    ASSERT_TRUE(window) << c.state;
    EXPECT_EQ(window->logical_size, c.size) << c.state;
    EXPECT_EQ(window->position, c.at) << c.state << " at " << c.cursor.x << "," << c.cursor.y;
    EXPECT_TRUE(window->visible);
    EXPECT_EQ(desk.pages->named("show-overlay").back().payload_json, "\"" + c.state + "\"");
    // The topmost raise waits for the main thread; the show does not wait for it.
    EXPECT_EQ(window->topmost_raises, 0u);
    desk.shell->run_posted();
    EXPECT_EQ(desk.windows->window(kRecordingOverlayLabel)->topmost_raises, 1u);
  }
}

TEST_F(RecordingOverlayTest, TheFadeNeverHidesAnOverlayShownAgainWithinIt) {
  overlay->show("recording");
  overlay->hide();
  EXPECT_EQ(d.pages->named("hide-overlay").back().payload_json, "null");
  d.clock->advance(299ms);
  EXPECT_TRUE(visible());
  d.clock->advance(1ms);
  EXPECT_FALSE(visible());

  // A new dictation shows the overlay 200 ms into the old one's fade.
  overlay->show("transcribing");
  overlay->hide();
  d.clock->advance(200ms);
  overlay->show("recording");
  d.clock->advance(200ms);
  EXPECT_TRUE(visible());
  d.clock->advance(1s);
  EXPECT_TRUE(visible());
}

// The dictation's delayed hides (the error card's, a phrase notice's hold)
// compare the shell's overlay generation, which every show of the desktop's
// overlay moves.
TEST_F(RecordingOverlayTest, DelayedHidesStandBackForANewerShow) {
  auto shell = std::make_shared<DesktopShell>(*d.app);
  RecordingOverlay& shown = *shell->overlay();
  shown.show("error");
  dictation::hide_overlay_after_delay(*d.app, shell, shell->overlay_generation(), 8000ms);
  d.clock->advance(4000ms);
  shown.show("recording");  // a new dictation
  d.clock->advance(4000ms + kOverlayFade);
  EXPECT_TRUE(visible());
  EXPECT_EQ(events("hide-overlay"), 0u);

  dictation::hide_overlay_after_delay(*d.app, shell, shell->overlay_generation(), 1000ms);
  d.clock->advance(1000ms + kOverlayFade);
  EXPECT_FALSE(visible());
}

// A notice left from an earlier dictation must not hold the next one's
// overlay: a recording or streaming show forgets it, the later states of a
// dictation keep their own.
TEST_F(RecordingOverlayTest, ARecordingOrStreamingShowForgetsTheLastPhraseNotice) {
  auto& notice = delivery_state->phrase_notice.last_field_notice_ms;
  const std::pair<const char*, bool> cases[] = {
      {"recording", true}, {"streaming", true}, {"transcribing", false}, {"processing", false}};
  for (const auto& [state, forgets] : cases) {
    const auto now = text::wall_clock_ms(*d.app);
    notice.store(now);
    overlay->show(state);
    EXPECT_EQ(notice.load(), forgets ? 0u : now) << state;
  }
}

TEST_F(RecordingOverlayTest, StyleNoneShowsNothingButStillHides) {
  d.settings([](settings::AppSettings& s) { s.overlay_style = OverlayStyle::None; });
  overlay->show("recording");
  overlay->show_hint({"noField", std::nullopt, 0}, 1600);
  EXPECT_FALSE(visible());
  EXPECT_EQ(d.pages->events().size(), 0u);
  EXPECT_EQ(overlay->show_generation(), 0u);

  d.windows->modify_window(kRecordingOverlayLabel, [](auto& w) { w.visible = true; });
  overlay->hide();
  EXPECT_EQ(events("hide-overlay"), 1u);
  d.clock->advance(kOverlayFade);
  EXPECT_FALSE(visible());
}

// A hint refused under style none is no newer hint: the one already up is
// still hidden by its own timer.
TEST_F(RecordingOverlayTest, AHintUnderStyleNoneLeavesTheShownHintToItsTimer) {
  overlay->show_hint({"noField", std::nullopt, 0}, 1600);
  ASSERT_TRUE(visible());
  d.clock->advance(500ms);
  d.settings([](settings::AppSettings& s) { s.overlay_style = OverlayStyle::None; });
  const auto told = d.pages->events().size();
  overlay->show_hint({"reviewApplied", 3, 0}, 1600);
  EXPECT_EQ(d.pages->events().size(), told);
  d.clock->advance(1100ms);
  EXPECT_EQ(events("hide-overlay"), 1u);
  d.clock->advance(kOverlayFade);
  EXPECT_FALSE(visible());
}

TEST_F(RecordingOverlayTest, OnlyTheNewestHintHidesTheOverlay) {
  overlay->show_hint({"noField", std::nullopt, 0}, 1600);
  EXPECT_TRUE(visible());
  EXPECT_EQ(d.pages->named("overlay-hint").back().payload_json, R"({"key":"noField","ms":1600})");
  d.clock->advance(500ms);
  overlay->show_hint({"reviewApplied", 3, 0}, 1600);
  EXPECT_EQ(d.pages->named("overlay-hint").back().payload_json, R"({"key":"reviewApplied","count":3,"ms":1600})");
  d.clock->advance(1100ms);  // the first hint's time is up
  EXPECT_EQ(events("hide-overlay"), 0u);
  d.clock->advance(500ms);
  EXPECT_EQ(events("hide-overlay"), 1u);
  d.clock->advance(kOverlayFade);
  EXPECT_FALSE(visible());
}

TEST_F(RecordingOverlayTest, AHintOverARecordingOnlyTellsThePage) {
  overlay->show("recording");
  const auto shows = events("show-overlay");
  const auto timers = d.clock->pending_timers();
  overlay->show_hint({"noField", std::nullopt, 0}, 1600);
  EXPECT_EQ(events("show-overlay"), shows);
  EXPECT_EQ(events("overlay-hint"), 1u);
  EXPECT_EQ(d.clock->pending_timers(), timers);

  // A recording that starts while a hint is up keeps the overlay past the hint's time.
  overlay->hide();
  d.clock->advance(kOverlayFade);
  overlay->show_hint({"noField", std::nullopt, 0}, 1600);
  overlay->show("recording");
  d.clock->advance(1600ms + kOverlayFade);
  EXPECT_TRUE(visible());
  EXPECT_EQ(events("hide-overlay"), 1u);
}

}  // namespace
}  // namespace murmex::shell
