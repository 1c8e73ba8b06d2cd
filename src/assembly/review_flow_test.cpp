// The review and clean-up hotkeys on selected text over the program as it is
// assembled: the program's own grammar checker, review card and pending review
// behind the pages' review commands, the simulated editor and clipboard.
#include <algorithm>

#include <gtest/gtest.h>

#include "assembly/testing/dictation_flow.h"
#include "commands/testing/pages.h"
#include "common/testing/log_capture.h"
#include "dictation/selection_actions.h"
#include "platform/window_host.h"

namespace murmex::assembly {
namespace {

using commands::test_support::ok;
using commands::test_support::Pages;
using testing::DictationFlow;
namespace vk = platform::sim::vk;

// The editor holds `text`, all of it selected, and the clipboard the user's own.
void select_all(DictationFlow& flow, std::string_view text) {
  flow.clipboard->set_text("user clipboard");
  flow.field->set_text(text);
  flow.field->select(0, text.size());
}

// Presses and lets go Ctrl+Shift+`key`, as the user presses a hotkey.
void press_with_ctrl_shift(DictationFlow& flow, char key) {
  flow.input->press(vk::kLeftControl);
  flow.input->press(vk::kLeftShift);
  flow.input->tap(vk::letter(key));
  flow.input->release(vk::kLeftShift);
  flow.input->release(vk::kLeftControl);
}

std::size_t review_texts(const DictationFlow& flow) {
  std::size_t n = 0;
  for (const auto& e : flow.events->events())
    if (e.name == platform::PageEvents::kReviewText &&
        e.target == platform::EventTarget::window(dictation::kReviewOverlayLabel))
      ++n;
  return n;
}

TEST(ReviewFlow, TheCardsFixGoesBackIntoTheEditorAndTheUsersClipboardComesBack) {
  DictationFlow flow;
  flow.settings([](settings::AppSettings& s) { s.review_instant_apply = false; });
  platform::WindowOptions card;
  card.label = dictation::kReviewOverlayLabel;
  card.visible = false;
  auto made = flow.window_host->create_window(card);
  ASSERT_TRUE(made.ok()) << made.error();
  const Pages pages(*flow.app);
  select_all(flow, "teh patient");

  press_with_ctrl_shift(flow, 'e');
  ASSERT_TRUE(flow.wait_until([&] { return review_texts(flow) == 1; }));
  EXPECT_EQ(pages.call("get_pending_review"), ok(R"(["teh patient",false])"));
  EXPECT_EQ(flow.clipboard->peek(), "teh patient");  // the copy of the selection, until the review ends

  EXPECT_EQ(pages.call("apply_review_result", R"({"text":"the patient","keepOpen":false})"), ok("null"));
  ASSERT_TRUE(flow.wait_until([&] { return flow.field->text() == "the patient"; })) << flow.field->text();
  EXPECT_TRUE(flow.wait_until([&] { return flow.clipboard->peek() == "user clipboard"; }));
  EXPECT_EQ(pages.call("get_pending_review"), ok("null"));
  EXPECT_FALSE(flow.window_host->is_window_visible(dictation::kReviewOverlayLabel).value_or(true));
}

// The other roads of a review, each ending with the user's clipboard back:
// the checker's confident fix pasted at once, no card to show the review on,
// and a text the checker finds nothing in.
TEST(ReviewFlow, AConfidentFixGoesInAtOnceAndOtherwiseTheEditorIsLeftAlone) {
  struct Case {
    const char* name;
    bool instant;
    std::string text;
    std::string field;  // afterwards
    const char* hint;   // shown in the overlay; none: the log line
    const char* log;
  };
  const Case cases[] = {
      {"instant fix", true, "teh patient", "the patient", "hint:reviewApplied", nullptr},
      {"no card", false, "teh patient", "teh patient", nullptr,
       "Review selection failed: review overlay window missing"},
      {"nothing to fix", true, "The patient is well.", "The patient is well.", "hint:reviewNoIssues", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DictationFlow flow;
    flow.settings([&](settings::AppSettings& s) { s.review_instant_apply = c.instant; });
    log::ScopedCapture logs;
    select_all(flow, c.text);
    press_with_ctrl_shift(flow, 'e');
    if (c.hint) {
      EXPECT_TRUE(flow.wait_until([&] {
        const auto lines = flow.shell->lines();
        return std::find(lines.begin(), lines.end(), c.hint) != lines.end();
      }));
    } else {
      EXPECT_TRUE(logs->wait_for(c.log, 1));
    }
    EXPECT_TRUE(flow.wait_until([&] { return flow.clipboard->peek() == "user clipboard"; }));
    EXPECT_TRUE(flow.wait_until([&] { return flow.field->text() == c.field; })) << flow.field->text();
    EXPECT_EQ(review_texts(flow), 0u);
  }
}

}  // namespace
}  // namespace murmex::assembly
