#include "dictation/selection_capture.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/runtime.h"
#include "common/testing/log_capture.h"
#include "dictation/testing/dictation_app.h"

namespace murmex::dictation {
namespace {

using namespace std::chrono_literals;
using test_support::DictationApp;

// Runs `work` on the runtime and moves the manual clock on in 10 ms steps
// whenever the work sleeps, until it is done.
template <typename F>
auto drive(DictationApp& t, Runtime& runtime, F work) {
  auto task = runtime.spawn(std::move(work));
  for (;;) {
    if (auto done = task.wait_for(0ms)) return std::move(*done).value();
    if (t.clock->wait_for_sleepers(1, 20ms)) t.clock->advance(10ms);
  }
}

const char* kSurvived = "sentinel SURVIVED — synthetic Ctrl+C never landed (app in menu/keytip mode?)";
const char* kEmpty = "copy landed but selection was empty";

TEST(CopySelection, CapturesWhatTheApplicationCopiesAndOtherwiseGivesTheClipboardBack) {
  struct Case {
    const char* name;
    std::function<void(DictationApp&)> setup;
    std::optional<SelectionCapture> result;
    std::optional<std::string> clipboard_after;
    const char* reason;  // of "no usable selection", when there is none
  };
  const std::vector<Case> cases = {
      {"answers at once", [](DictationApp& t) { t.target->answer("selected words"); },
       SelectionCapture{"user text", "selected words"}, "selected words", nullptr},
      {"answers late but within the polls", [](DictationApp& t) { t.target->answer("late words", 500ms); },
       SelectionCapture{"user text", "late words"}, "late words", nullptr},
      {"answers after the polls gave up", [](DictationApp& t) { t.target->answer("too late", 800ms); },
       std::nullopt, "user text", kSurvived},
      {"never answers", [](DictationApp& t) { t.target->never_answer(); }, std::nullopt, "user text", kSurvived},
      {"copies only white space", [](DictationApp& t) { t.target->answer(" \r\n\t "); }, std::nullopt, "user text",
       kEmpty},
      {"copies no text (an image)", [](DictationApp& t) { t.target->answer(std::nullopt); }, std::nullopt,
       "user text", kEmpty},
      {"the selection is the sentinel itself", [](DictationApp& t) { t.target->answer(std::string(kClipSentinel)); },
       std::nullopt, "user text", kSurvived},
      {"the clipboard held no text before",
       [](DictationApp& t) {
         t.clipboard->set_text(std::nullopt);
         t.target->answer("abc");
       },
       SelectionCapture{"", "abc"}, "abc", nullptr},
      {"no key synthesis yet",
       [](DictationApp& t) {
         t.target->answer("never sent");
         t.target->fail_lock("input synthesis is not initialised");
       },
       std::nullopt, "user text", kSurvived},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log::ScopedCapture logs;
    DictationApp t;
    Runtime runtime;
    t.clipboard->set_text("user text");
    c.setup(t);
    auto result = drive(t, runtime, [&] { return copy_selection(*t.app, runtime, t.target); });
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), c.result);
    EXPECT_EQ(t.clipboard->peek(), c.clipboard_after);
    EXPECT_EQ(t.target->synthetic_depth(), 0);
    if (c.reason) {
      EXPECT_EQ(logs->count(std::string("copy_selection: no usable selection (") + c.reason + ")"), 1u);
    }
  }
}

TEST(CopySelection, WaitsForTheHotkeysModifiersAndReleasesThoseStillHeld) {
  DictationApp t;
  Runtime runtime;
  t.target->answer("text");
  const auto start = t.clock->now();
  t.target->hold(copy_keys::kControl, start + 300ms);  // let go while we wait
  t.target->hold(copy_keys::kShift, std::nullopt);     // stuck
  t.target->hold(copy_keys::kRightWin, std::nullopt);
  auto capture = drive(t, runtime, [&] { return copy_selection_blocking(*t.app, *t.target); });
  EXPECT_EQ(capture.captured, "text");
  // About a second of waiting, then the stuck keys are let go before the copy.
  EXPECT_GE(t.clock->now() - start, 1000ms);
  EXPECT_LT(t.clock->now() - start, 1200ms);
  EXPECT_EQ(t.journal->with_prefix("key:"),
            (std::vector<std::string>{"key:up:16", "key:up:91", "key:down:17", "key:click:67", "key:up:17"}));
}

TEST(CopySelection, AFailedClickLetsGoOfControlAndIsLogged) {
  log::ScopedCapture logs;
  DictationApp t;
  Runtime runtime;
  t.clipboard->set_text("kept");
  t.target->fail_click(copy_keys::kC);
  auto result = drive(t, runtime, [&] { return copy_selection(*t.app, runtime, t.target); });
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value(), std::nullopt);
  EXPECT_EQ(logs->count("Selection copy: copy keystroke failed: Failed to click C key: key refused"), 1u);
  EXPECT_EQ(t.journal->with_prefix("key:"), (std::vector<std::string>{"key:down:17", "key:up:17"}));
  EXPECT_EQ(t.clipboard->peek(), "kept");
}

TEST(CopySelection, CountsCharactersNotBytes) {
  log::ScopedCapture logs;
  DictationApp t;
  Runtime runtime;
  t.target->answer("éàü");
  auto result = drive(t, runtime, [&] { return copy_selection(*t.app, runtime, t.target); });
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(logs->count("copy_selection: captured 3 chars"), 1u);
}

}  // namespace
}  // namespace murmex::dictation
