#include "text/review_commands.h"

#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/runtime.h"
#include "settings/settings_service.h"
#include "text/testing/scripted_checker.h"
#include "text/testing/text_app.h"
#include "text/testing/word_dictionary.h"

namespace murmex::text {
namespace {

using namespace std::chrono_literals;
constexpr platform::WindowHandle kSource = 0x1234;
constexpr platform::WindowHandle kOther = 0x99;
constexpr const char* kLeftOnClipboard =
    "apply_review_result: could not refocus source — result left on clipboard for manual paste";

class FakeShell final : public ReviewShell {
 public:
  void hide_review_overlay() override { record("hide"); }
  void raise_review_overlay() override { record("raise"); }
  Status paste_with_clipboard(std::string_view text) override {
    record("paste:" + std::string(text));
    if (fail_paste) return Error{"Failed to click V key: denied"};
    return {};
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex);
    return calls_;
  }
  bool fail_paste = false;

 private:
  void record(std::string call) {
    std::lock_guard lock(mutex);
    calls_.push_back(std::move(call));
  }
  mutable std::mutex mutex;
  std::vector<std::string> calls_;
};

struct ReviewFixture {
  ReviewFixture() {
    t.windows->open_window(kSource);
    t.windows->open_window(kOther);
    t.windows->set_foreground(kOther);
    t.clipboard->set_text("selected text");
  }
  void start_review() {
    reviews.store(PendingReview{kSource, platform::clipboard_text("user's own clipboard"), "selected text", false});
  }
  // Runs the command on a worker while this thread moves the manual clock on
  // for every refocus pause; returns the result and how many pauses there were.
  std::pair<Status, int> apply(std::string text, bool keep_open) {
    auto task = runtime.spawn(
        [this, text = std::move(text), keep_open]() { return apply_review_result(*t.app, runtime, shell, reviews, text, keep_open); });
    int pauses = 0;
    while (true) {
      if (auto done = task.wait_for(1ms)) return {done->ok() ? std::move(**done) : Status(Error{done->error()}), pauses};
      if (t.clock->sleepers() > 0) {
        t.clock->advance(kRefocusPause);
        ++pauses;
      }
    }
  }

  testing::TextApp t;
  Runtime runtime;
  FakeShell shell;
  PendingReviewSlot reviews;
};

TEST(ApplyReviewResult, PastesIntoTheSourceOnceItIsInFrontAndRestoresTheClipboard) {
  ReviewFixture f;
  f.start_review();
  f.t.windows->delay_foreground(3);
  log::ScopedCapture capture(log::Level::Info);
  auto [status, pauses] = f.apply("Fixed text.", false);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(pauses, 3);
  EXPECT_EQ(f.shell.calls(), (std::vector<std::string>{"hide", "paste:Fixed text."}));
  EXPECT_EQ(f.t.clipboard->peek(), "user's own clipboard");
  EXPECT_FALSE(f.reviews.copy());  // the review is over
  EXPECT_EQ(capture->find("apply_review_result: refocused=true hwnd=0x1234").size(), 1u);
  EXPECT_TRUE(capture->find(kLeftOnClipboard).empty());
}

TEST(ApplyReviewResult, LeavesTheTextOnTheClipboardWhenTheSourceCannotComeBack) {
  struct Case {
    const char* name;
    std::function<void(ReviewFixture&)> setup;
    int pauses;
  };
  const Case cases[] = {
      {"source closed", [](ReviewFixture& f) { f.start_review(); f.t.windows->close_window(kSource); }, 0},
      {"no pending review", [](ReviewFixture&) {}, 0},
      {"review without a source",
       [](ReviewFixture& f) {
         f.reviews.store(PendingReview{std::nullopt, platform::clipboard_text("saved"), std::nullopt, false});
       },
       0},
      {"never comes to the front", [](ReviewFixture& f) { f.start_review(); f.t.windows->refuse_foreground(true); }, 25},
  };
  for (const auto& c : cases) {
    ReviewFixture f;
    c.setup(f);
    log::ScopedCapture capture(log::Level::Warn);
    auto [status, pauses] = f.apply("  Fixed text. ", false);
    ASSERT_TRUE(status.ok()) << c.name;
    EXPECT_EQ(pauses, c.pauses) << c.name;  // never more than 25 pauses of 20 ms
    EXPECT_EQ(f.shell.calls(), (std::vector<std::string>{"hide"})) << c.name;
    EXPECT_EQ(f.t.clipboard->peek(), "  Fixed text. ") << c.name;  // untrimmed, for a manual paste
    EXPECT_EQ(capture->find(kLeftOnClipboard).size(), 1u) << c.name;
    EXPECT_FALSE(f.reviews.copy()) << c.name;
  }
}

TEST(ApplyReviewResult, BlankTextOnlyPutsTheUsersClipboardBack) {
  for (bool refocus : {true, false}) {
    ReviewFixture f;
    f.start_review();
    if (!refocus) f.t.windows->close_window(kSource);
    log::ScopedCapture capture(log::Level::Warn);
    auto [status, pauses] = f.apply(" \n ", false);
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(f.shell.calls(), (std::vector<std::string>{"hide"}));
    EXPECT_EQ(f.t.clipboard->peek(), "user's own clipboard");
    EXPECT_TRUE(capture->find(kLeftOnClipboard).empty());
  }
}

TEST(ApplyReviewResult, KeepOpenKeepsTheReviewAndRaisesTheCardAfterEachApply) {
  ReviewFixture f;
  f.start_review();
  for (const char* text : {"first", "second"}) {
    f.t.windows->set_foreground(kOther);  // the card had the focus again
    auto [status, pauses] = f.apply(text, true);
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(f.t.clipboard->peek(), "user's own clipboard");
  }
  EXPECT_EQ(f.shell.calls(), (std::vector<std::string>{"paste:first", "raise", "paste:second", "raise"}));
  ASSERT_TRUE(f.reviews.copy());
  EXPECT_EQ(f.reviews.copy()->saved_clipboard, platform::clipboard_text("user's own clipboard"));
}

TEST(ApplyReviewResult, FailedPasteIsLoggedAndTheClipboardStillRestored) {
  ReviewFixture f;
  f.start_review();
  f.shell.fail_paste = true;
  f.t.clipboard->fail_writes(false);
  log::ScopedCapture capture(log::Level::Warn);
  auto [status, pauses] = f.apply("text", false);
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(capture->find("apply_review_result: paste failed: Failed to click V key: denied").size(), 1u);
  EXPECT_EQ(f.t.clipboard->peek(), "user's own clipboard");
}

TEST(ApplyReviewResult, ClipboardFailuresAreIgnored) {
  ReviewFixture f;
  f.t.clipboard->fail_writes(true);
  auto [status, pauses] = f.apply("text", false);
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(f.t.clipboard->writes(), 1);
}

TEST(ApplyReviewResult, AFailedTaskIsReported) {
  ReviewFixture f;
  f.start_review();
  f.runtime.shutdown();
  const Status status = apply_review_result(*f.t.app, f.runtime, f.shell, f.reviews, "text", true);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "apply task failed: task was cancelled");
  EXPECT_TRUE(f.shell.calls().empty());  // the card is not raised
}

TEST(PendingReviewSlot, CopyKeepsTheReviewTakeEndsIt) {
  PendingReviewSlot slot;
  slot.store(PendingReview{kSource, platform::clipboard_text("saved"), std::nullopt, false});
  EXPECT_TRUE(slot.copy());
  EXPECT_TRUE(slot.take());
  EXPECT_FALSE(slot.take());
}

struct AnalysisFixture {
  AnalysisFixture()
      : checker(std::make_shared<testing::ScriptedChecker>(
            std::vector<testing::ScriptedChecker::Rule>{
                {"Spaces", true, {grammar::Finding{1, 3, FindingKind::Formatting, "m", {grammar::CheckerSuggestion::replace(" ")}}}},
                {"AnA", true, {grammar::Finding{0, 1, FindingKind::Grammar, "m", {grammar::CheckerSuggestion::replace("an")}}}}},
            std::make_shared<testing::WordDictionary>(testing::WordDictionary{}))),
        analyzer(checker) {}
  testing::TextApp t;
  Runtime runtime;
  std::shared_ptr<testing::ScriptedChecker> checker;
  grammar::GrammarAnalyzer analyzer;
};

TEST(AnalyzeText, UsesThePreferencesInForceAndReportsFailures) {
  AnalysisFixture f;
  auto rules = [&]() {
    auto found = analyze_text(*f.t.app, f.runtime, f.analyzer, "a  apple");
    EXPECT_TRUE(found.ok());
    std::vector<std::string> out;
    for (const auto& s : *found) out.push_back(s.rule);
    return out;
  };
  EXPECT_EQ(rules(), (std::vector<std::string>{"Spaces"}));
  ASSERT_TRUE(settings::update_settings(*f.t.app, [](settings::AppSettings& s) {
    s.cleanup_writing_mode = WritingMode::Letter;
  }));
  EXPECT_EQ(rules(), (std::vector<std::string>{"AnA", "Spaces"}));
  ASSERT_TRUE(settings::update_settings(*f.t.app, [](settings::AppSettings& s) { s.cleanup_muted_rules = {"AnA"}; }));
  EXPECT_EQ(rules(), (std::vector<std::string>{"Spaces"}));

  auto blank = analyze_text(*f.t.app, f.runtime, f.analyzer, "   ");
  ASSERT_TRUE(blank.ok());
  EXPECT_TRUE(blank->empty());

  f.checker->fail_lint("broken");
  auto failed = analyze_text(*f.t.app, f.runtime, f.analyzer, "a  apple");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "The offline checker hit an internal error.");  // never an empty list

  f.runtime.shutdown();
  auto cancelled = analyze_text(*f.t.app, f.runtime, f.analyzer, "a  apple");
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error(), "analysis failed: task was cancelled");
}

TEST(PreviewCleanup, CleansWithTheSettingsInForceAndLogsSizes) {
  AnalysisFixture f;
  log::ScopedCapture capture(log::Level::Info);
  EXPECT_EQ(preview_cleanup(*f.t.app, f.analyzer, ""), "");
  EXPECT_EQ(capture->find("preview_cleanup called (0 chars)").size(), 1u);
  EXPECT_EQ(capture->find("preview_cleanup done (0 chars out)").size(), 1u);
  EXPECT_EQ(preview_cleanup(*f.t.app, f.analyzer, "a  apple"), "A apple");
  EXPECT_EQ(capture->find("preview_cleanup called (8 chars)")[0].target, "murmex_app_lib::commands::cleanup");
}

}  // namespace
}  // namespace murmex::text
