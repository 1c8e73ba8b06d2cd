#include "dictation/selection_actions.h"

#include <gtest/gtest.h>

#include "common/runtime.h"
#include "common/testing/log_capture.h"
#include "delivery/delivery_state.h"
#include "dictation/actions.h"
#include "dictation/testing/dictation_app.h"
#include "platform/sim/sim_windows.h"
#include "settings/settings_service.h"
#include "text/review_commands.h"

namespace murmex::dictation {
namespace {

using namespace std::chrono_literals;
using platform::LogicalPosition;
using platform::Monitor;
using test_support::DictationApp;

constexpr platform::WindowHandle kEditor = test_support::kEditorWindow, kCard = 42;

TEST(ReviewCardPosition, BesideThePointerFlippedAndKeptOnTheMonitor) {
  struct Case {
    const char* name;
    std::optional<Monitor> monitor;
    std::optional<std::pair<double, double>> pointer;
    LogicalPosition expected;
  };
  const Monitor full_hd{0, 0, 1920, 1080, 1.0};
  const std::vector<Case> cases = {
      {"below and right of the pointer", full_hd, std::pair{500.0, 400.0}, {512, 412}},
      {"100 px from the right edge flips left", full_hd, std::pair{1820.0, 400.0}, {1820 - 12 - 420, 412}},
      {"near the bottom flips above", full_hd, std::pair{500.0, 1000.0}, {512, 1000 - 12 - 340}},
      {"a monitor narrower than the card", Monitor{0, 0, 300, 1080, 1.0}, std::pair{100.0, 100.0}, {0, 112}},
      {"no monitor and no pointer", std::nullopt, std::nullopt, {0, 0}},
      {"scale 1.5 divides pointer and monitor", Monitor{0, 0, 2880, 1620, 1.5}, std::pair{300.0, 300.0},
       {212, 212}},
      {"a second monitor to the right", Monitor{1920, 0, 1920, 1080, 1.0}, std::pair{1930.0, 10.0}, {1942, 22}},
  };
  for (const auto& c : cases) EXPECT_EQ(review_card_position(c.monitor, c.pointer), c.expected) << c.name;
}

class FakeSelectionShell final : public SelectionShell {
 public:
  explicit FakeSelectionShell(std::shared_ptr<test_support::Journal> journal) : journal_(std::move(journal)) {}
  void show_overlay_hint(std::string_view key, std::optional<std::uint64_t> count, std::uint64_t display_ms,
                         std::uint64_t hide_after_ms) override {
    journal_->add("hint:" + std::string(key) + ":" + (count ? std::to_string(*count) : "-") + ":" +
                  std::to_string(display_ms) + ":" + std::to_string(hide_after_ms));
  }
  Status set_review_card_size(double w, double h) override {
    journal_->add("card_size:" + std::to_string(int(w)) + "x" + std::to_string(int(h)));
    return {};
  }
  std::optional<platform::WindowHandle> review_card_handle() const override { return kCard; }
  std::optional<std::pair<double, double>> pointer_position() const override { return std::pair{500.0, 400.0}; }

 private:
  std::shared_ptr<test_support::Journal> journal_;
};

// The review and clean-up over the simulated desktop: an editor in front with
// a selection, the hidden review card, a scripted analysis and paste.
struct SelectionRig {
  SelectionRig(bool with_card = true) {
    if (with_card) windows->add_window(kReviewOverlayLabel, {});
    windows->set_monitors({Monitor{0, 0, 1920, 1080, 1.0}});
    auto platform = t.app->platform();
    platform.windows = windows;
    app = std::make_unique<AppHandle>(platform, t.clock, t.stores);
    app->state().manage(reviews);
    services->delivery = std::make_shared<delivery::DeliveryState>(*app);
    delivery::initialize_input_synthesis(*app, *services->delivery);
    t.focus->open_window(kCard);
    t.focus->set_foreground(kEditor);
    t.clipboard->set_text("user clipboard");
    select("teh patient");
    services->runtime = runtime;
    services->shell = std::make_shared<FakeSelectionShell>(t.journal);
    services->analyze = [this](std::string_view text, const text::CleanupPrefs&)
        -> Result<std::vector<text::TextSuggestion>> {
      t.journal->add("analyze:" + std::string(text));
      std::lock_guard lock(mutex);
      return analysis;
    };
    services->cleanup = [this](const settings::AppSettings&, std::string_view text) {
      t.journal->add("cleanup:" + std::string(text));
      return cleaned.value_or(std::string(text));
    };
    services->paste = [this](std::string_view text) -> Status {
      t.journal->add("paste:" + std::string(text));
      if (paste_fails) return Error{"paste refused"};
      return {};
    };
  }
  ~SelectionRig() {
    runtime->shutdown();
    app->state().clear();
  }
  // The editor's whole text, selected.
  void select(std::string_view text) {
    t.field->set_text(text);
    t.field->select(0, text.size());
  }
  // Moves the clock on while the work sleeps, until `done`.
  void drive_until(const std::function<bool()>& done) {
    while (!done())
      if (t.clock->wait_for_sleepers(1, 20ms)) t.clock->advance(10ms);
  }
  void run(void (*body)(const AppHandle&, const SelectionServices&)) {
    auto task = runtime->spawn([&] { body(*app, *services); });
    drive_until([&] { return task.wait_for(0ms).has_value(); });
  }

  DictationApp t;
  std::shared_ptr<platform::sim::SimWindowHost> windows = std::make_shared<platform::sim::SimWindowHost>();
  std::unique_ptr<AppHandle> app;
  std::shared_ptr<text::PendingReviewSlot> reviews = std::make_shared<text::PendingReviewSlot>();
  std::shared_ptr<Runtime> runtime = std::make_shared<Runtime>();
  std::shared_ptr<SelectionServices> services = std::make_shared<SelectionServices>();
  std::mutex mutex;
  Result<std::vector<text::TextSuggestion>> analysis = std::vector<text::TextSuggestion>{};
  std::optional<std::string> cleaned;
  bool paste_fails = false;
};

text::TextSuggestion suggestion(bool confident) {
  text::TextSuggestion s;
  s.start = 0;
  s.end = 3;
  s.replacements = {"the"};
  s.confident = confident;
  return s;
}

std::vector<std::string> effects(const test_support::Journal& journal) { return journal.lines(); }

TEST(ReviewSelection, TakesTheRoadTheAnalysisAndSettingsChoose) {
  struct Case {
    const char* name;
    Result<std::vector<text::TextSuggestion>> analysis;
    bool instant;
    std::vector<std::string> effects;
    std::optional<std::string> clipboard_after;
    bool card_open;
  };
  const std::vector<Case> cases = {
      {"nothing found", std::vector<text::TextSuggestion>{}, true,
       {"analyze:teh patient", "hint:reviewNoIssues:-:1600:1600"}, "user clipboard", false},
      {"only confident fixes, instant on", std::vector{suggestion(true)}, true,
       {"analyze:teh patient", "paste:the patient", "hint:reviewApplied:1:1600:2600"}, "user clipboard", false},
      {"instant off opens the card", std::vector{suggestion(true)}, false,
       {"analyze:teh patient", "card_size:420x340"}, "teh patient", true},
      {"one fix not confident opens the card", std::vector{suggestion(true), suggestion(false)}, true,
       {"analyze:teh patient", "card_size:420x340"}, "teh patient", true},
      {"a failed analysis opens the card", Error{"The offline checker hit an internal error."}, true,
       {"analyze:teh patient", "card_size:420x340"}, "teh patient", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SelectionRig rig;
    rig.analysis = c.analysis;
    ASSERT_TRUE(settings::update_settings(*rig.app, [&](settings::AppSettings& s) {
      s.review_instant_apply = c.instant;
    }));
    rig.services->review_in_flight->value = true;
    rig.run(run_review_selection);
    EXPECT_EQ(effects(*rig.t.journal), c.effects);
    EXPECT_EQ(rig.t.clipboard->peek(), c.clipboard_after);
    EXPECT_EQ(rig.services->review_in_flight->value.load(), c.card_open);
    const auto card = rig.windows->window(kReviewOverlayLabel);
    EXPECT_EQ(card->visible, c.card_open);
    const auto review = rig.reviews->copy();
    EXPECT_EQ(review.has_value(), c.card_open);
    if (c.card_open) {
      EXPECT_EQ(card->position, (LogicalPosition{512, 412}));
      EXPECT_TRUE(card->focused);
      EXPECT_EQ(rig.t.focus->foreground_window(), kCard);
      EXPECT_EQ(review->source_window, kEditor);
      EXPECT_EQ(review->saved_clipboard, platform::clipboard_text("user clipboard"));
      EXPECT_EQ(review->text, "teh patient");
      const auto sent = rig.t.events->named("review-text");
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].target, platform::EventTarget::window(kReviewOverlayLabel));
      EXPECT_EQ(sent[0].payload_json, R"({"text":"teh patient","ai_available":false})");
    }
  }
}

TEST(ReviewSelection, EndsWithTheClipboardBackWhenNothingIsSelectedOrNoCardCanShow) {
  struct Case {
    const char* name;
    bool with_card;
    bool show_fails;
    const char* selection;
    const char* warning;
  };
  const std::vector<Case> cases = {
      {"nothing selected", true, false, "   ", nullptr},
      {"no card window", false, false, "teh patient", "Review selection failed: review overlay window missing"},
      {"the card cannot be shown", true, true, "teh patient",
       "Review selection failed: review overlay could not be shown: window 'review_overlay' cannot be shown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log::ScopedCapture logs;
    SelectionRig rig(c.with_card);
    if (c.show_fails) {
      platform::sim::SimWindowHost::Window stubborn;
      stubborn.show_fails = true;
      rig.windows->add_window(kReviewOverlayLabel, stubborn);
    }
    rig.select(c.selection);
    rig.analysis = std::vector{suggestion(false)};
    rig.services->review_in_flight->value = true;
    rig.run(run_review_selection);
    EXPECT_FALSE(rig.services->review_in_flight->value.load());  // the next press starts a new review
    EXPECT_EQ(rig.reviews->copy(), std::nullopt);
    EXPECT_EQ(rig.t.clipboard->peek(), "user clipboard");
    EXPECT_EQ(rig.t.journal->with_prefix("hint:").size(), 0u);
    if (c.warning) {
      EXPECT_EQ(logs->count(c.warning), 1u);
    }
  }
}

TEST(ReviewSelection, AFailedInstantPasteIsNotReportedAsApplied) {
  log::ScopedCapture logs;
  SelectionRig rig;
  rig.analysis = std::vector{suggestion(true)};
  rig.paste_fails = true;
  rig.services->review_in_flight->value = true;
  rig.run(run_review_selection);
  EXPECT_EQ(logs->count("Review instant-apply: paste failed: paste refused"), 1u);
  EXPECT_EQ(rig.t.journal->with_prefix("hint:").size(), 0u);
  EXPECT_EQ(rig.t.clipboard->peek(), "user clipboard");
  EXPECT_FALSE(rig.services->review_in_flight->value.load());
}

TEST(ReviewSelection, NoWindowInFrontLeavesTheReviewWithoutASource) {
  SelectionRig rig;
  // Windows were changing places as the review began; the editor is in front
  // again before the copy.
  rig.t.focus->set_foreground(0);
  rig.t.clock->schedule(10ms, [focus = rig.t.focus] { focus->set_foreground(kEditor); });
  rig.analysis = std::vector{suggestion(false)};
  rig.run(run_review_selection);
  ASSERT_TRUE(rig.reviews->copy().has_value());
  EXPECT_EQ(rig.reviews->copy()->source_window, std::nullopt);
}

TEST(ReviewSelection, ASecondPressRaisesAnOpenCardAndNeverStartsASecondReview) {
  log::ScopedCapture logs;
  SelectionRig rig;
  auto table = dictation_action_table(rig.t.services, rig.services);
  auto action = table.find("review_selection");
  rig.analysis = std::vector{suggestion(false)};
  action->start(*rig.app, "review_selection", "hk");
  action->start(*rig.app, "review_selection", "hk");  // still capturing: the card is hidden
  EXPECT_EQ(logs->count("Review-selection re-fire ignored (open in flight; not raising a hidden card)"), 1u);
  rig.drive_until([&] { return rig.t.events->count("review-text") == 1; });
  rig.t.focus->set_foreground(kEditor);
  action->start(*rig.app, "review_selection", "hk");
  EXPECT_EQ(logs->count("Review overlay already open — raising it to the front"), 1u);
  EXPECT_EQ(rig.t.focus->foreground_window(), kCard);
  EXPECT_EQ(rig.t.journal->with_prefix("analyze:").size(), 1u);
}

TEST(CleanupSelection, PastesWhatChangedAndGivesTheClipboardBack) {
  struct Case {
    const char* name;
    std::optional<std::string> cleaned;
    bool paste_fails;
    std::vector<std::string> effects;
    const char* log;
  };
  const std::vector<Case> cases = {
      {"changed", "The patient", false, {"cleanup:teh patient", "paste:The patient"}, nullptr},
      {"already clean", std::nullopt, false, {"cleanup:teh patient"},
       "Cleanup hotkey: text already clean — nothing to paste"},
      {"cleaned to nothing", "  ", false, {"cleanup:teh patient"},
       "Cleanup hotkey: text already clean — nothing to paste"},
      {"paste fails", "The patient", true, {"cleanup:teh patient", "paste:The patient"},
       "Cleanup hotkey: paste failed: paste refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log::ScopedCapture logs;
    SelectionRig rig;
    rig.cleaned = c.cleaned;
    rig.paste_fails = c.paste_fails;
    rig.run(run_cleanup_selection);
    EXPECT_EQ(effects(*rig.t.journal), c.effects);
    EXPECT_EQ(rig.t.clipboard->peek(), "user clipboard");
    if (c.log) {
      EXPECT_EQ(logs->count(c.log), 1u);
    }
  }
}

TEST(SelectionActions, AnImageOnTheClipboardComesBackAsTheImage) {
  const platform::ClipboardContents picture{{{"image/png", std::string("\x89PNG\r\n\x1a\n", 8)}}};
  struct Case {
    const char* name;
    void (*body)(const AppHandle&, const SelectionServices&);
    std::vector<text::TextSuggestion> analysis;
    bool instant;
    bool card_open;
  };
  const std::vector<Case> cases = {
      {"clean-up pasted", run_cleanup_selection, {}, false, false},
      {"review found nothing", run_review_selection, {}, true, false},
      {"review applied at once", run_review_selection, {suggestion(true)}, true, false},
      {"review card open", run_review_selection, {suggestion(false)}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SelectionRig rig;
    rig.t.clipboard->set_contents(picture);
    rig.cleaned = "The patient";
    rig.analysis = c.analysis;
    ASSERT_TRUE(settings::update_settings(*rig.app, [&](settings::AppSettings& s) {
      s.review_instant_apply = c.instant;
    }));
    rig.services->review_in_flight->value = true;
    rig.run(c.body);
    if (c.card_open) {
      // The selection stays on the clipboard while the card is open; the
      // picture waits in the review for the card to put it back.
      EXPECT_EQ(rig.t.clipboard->peek(), "teh patient");
      ASSERT_TRUE(rig.reviews->copy().has_value());
      EXPECT_EQ(rig.reviews->copy()->saved_clipboard, picture);
    } else {
      EXPECT_EQ(rig.t.clipboard->contents(), picture);
    }
  }
}

}  // namespace
}  // namespace murmex::dictation
