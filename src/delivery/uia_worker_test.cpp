#include "delivery/uia_worker.h"

#include <future>

#include <gtest/gtest.h>

#include "common/testing/log_capture.h"
#include "platform/sim/sim_ui_automation.h"

namespace murmex::delivery {
namespace {

using platform::sim::SimUiAutomation;

std::string answer_text(SimUiAutomation& uia, const UiaRequest& request) {
  auto session = uia.open_session(kUiaProviderTimeoutMs);
  auto result = answer_uia_request(**session, request);
  return result.ok() ? describe(*result) : describe(result.error());
}

TEST(UiaWorker, AnswersEachRequestFromTheFocusedControl) {
  struct Case {
    const char* text;
    std::size_t caret;
    UiaRequest request;
    const char* answer;
    std::pair<std::size_t, std::size_t> selection;  // afterwards
  };
  const Case cases[] = {
      {"[a] x [bb] y", 4, UiaRequest::jump(false), "Outcome(Selected { field_chars: 4 })", {6, 10}},
      // Nothing after the caret: wraps to the document's first marker.
      {"[a] x [bb] y", 11, UiaRequest::jump(false), "Outcome(Selected { field_chars: 3 })", {0, 3}},
      {"[a] x [bb] y", 11, UiaRequest::jump(true), "Outcome(Selected { field_chars: 4 })", {6, 10}},
      // Nothing before the caret: wraps to the document's last marker.
      {"[a] x [bb] y", 0, UiaRequest::jump(true), "Outcome(Selected { field_chars: 4 })", {6, 10}},
      {"no fields", 0, UiaRequest::jump(false), "Outcome(NoField)", {0, 0}},
      // The first of the last two markers before the caret, earlier ones aside.
      {"[a] *** [b] |", 12, UiaRequest::first_of_insert(2), "Outcome(Selected { field_chars: 3 })", {4, 7}},
      {"[a] *** [b] |", 12, UiaRequest::first_of_insert(0), "Outcome(NoField)", {12, 12}},
      {"[a] *** [b] |", 12, UiaRequest::first_of_insert(4), "Outcome(NoField)", {12, 12}},
      {"x [a] [b]", 9, UiaRequest::first_in_document(), "Outcome(Selected { field_chars: 3 })", {2, 5}},
      {"x [a] [b] ***", 0, UiaRequest::count_in_document(), "Count(3)", {0, 0}},
      {"plain", 0, UiaRequest::count_in_document(), "Count(0)", {0, 0}},
  };
  for (const auto& k : cases) {
    SimUiAutomation uia;
    uia.set_text(k.text, k.caret, k.caret);
    EXPECT_EQ(answer_text(uia, k.request), k.answer) << k.text << " caret " << k.caret;
    EXPECT_EQ(uia.selection(), k.selection) << k.text << " caret " << k.caret;
  }
}

TEST(UiaWorker, ReportsMissingPatternsAndFailedCalls) {
  SimUiAutomation uia;
  uia.set_text("[a]", 0, 0);
  uia.set_text_pattern(false);
  EXPECT_EQ(answer_text(uia, UiaRequest::count_in_document()), "Unsupported");
  uia.set_text_pattern(true);
  uia.set_focused_element(false);
  EXPECT_EQ(answer_text(uia, UiaRequest::count_in_document()), "Failed(\"GetFocusedElement: 0x00000000\")");
  uia.set_focused_element(true);
  uia.fail_call("GetFocusedElement", 0x80040201);
  EXPECT_EQ(answer_text(uia, UiaRequest::count_in_document()), "Failed(\"GetFocusedElement: 0x80040201\")");
  uia.fail_call("GetFocusedElement", 0);
  // A failed first read of a jump does not go on to the wrap read.
  uia.fail_call("MoveEndpointByRange", 0x80004005);
  EXPECT_EQ(answer_text(uia, UiaRequest::jump(false)), "Failed(\"MoveEndpointByRange: 0x80004005\")");
  EXPECT_EQ(uia.calls("GetText"), 0u);
}

TEST(UiaWorker, MarkersPastTheReadLimitAreNotSeen) {
  SimUiAutomation uia;
  uia.set_text(std::string(kMaxScopeChars - 2, 'x') + "[a] [b]", 0, 0);
  EXPECT_EQ(answer_text(uia, UiaRequest::count_in_document()), "Count(0)");
}

TEST(UiaWorker, CallsRunOnTheWorkerAndReachAnUnavailableTree) {
  auto uia = std::make_shared<SimUiAutomation>();
  auto clock = std::make_shared<ManualClock>();
  uia->set_text("a [b]", 0, 0);
  log::ScopedCapture logs;
  {
    UiaWorker worker(uia, clock);
    auto count = worker.call(UiaRequest::count_in_document());
    ASSERT_TRUE(count.ok());
    EXPECT_EQ(*count, UiaReply::of_count(1));
    EXPECT_EQ(uia->last_call_timeout_ms(), kUiaProviderTimeoutMs);
    EXPECT_EQ(uia->open_sessions(), 1u);  // the worker's own, kept for the next call
  }
  uia->set_available(false);
  UiaWorker worker(uia, clock);
  for (int i = 0; i < 2; ++i) {
    auto answer = worker.call(UiaRequest::jump(false));
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().kind, UiaError::Kind::Unsupported);
  }
  EXPECT_EQ(logs->count("UI Automation is unavailable; field jumps use the keystroke fallback only"), 1u);
}

TEST(UiaWorker, AHungCallTimesOutAndANewWorkerTakesOver) {
  auto uia = std::make_shared<SimUiAutomation>();
  auto clock = std::make_shared<ManualClock>();
  uia->set_text("a [b]", 0, 0);
  log::ScopedCapture logs;
  UiaWorker worker(uia, clock);

  uia->hang_calls(true);
  auto hung = std::async(std::launch::async, [&] { return worker.call(UiaRequest::count_in_document()); });
  ASSERT_TRUE(uia->wait_for_hung_calls(1));
  ASSERT_TRUE(clock->wait_for_timers(1));
  clock->advance(std::chrono::milliseconds(1499));
  EXPECT_EQ(hung.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  clock->advance(std::chrono::milliseconds(1));
  auto answer = hung.get();
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().kind, UiaError::Kind::Timeout);
  EXPECT_EQ(logs->count("UI Automation did not answer within 1.5s; abandoning the worker"), 1u);

  // The stuck worker stays stuck; the next call is answered by a fresh one.
  uia->hang_calls(false);
  auto next = worker.call(UiaRequest::count_in_document());
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(*next, UiaReply::of_count(1));
  EXPECT_EQ(uia->open_sessions(), 2u);

  // Once its call returns, the abandoned worker finds its channel closed and ends.
  uia->release_hung_calls();
  EXPECT_TRUE(uia->wait_for_open_sessions(1));
}

TEST(UiaWorker, AbandonedWorkersAreBounded) {
  auto uia = std::make_shared<SimUiAutomation>();
  auto clock = std::make_shared<ManualClock>();
  uia->set_text("a [b]", 0, 0);
  UiaWorker worker(uia, clock);
  uia->hang_calls(true);
  for (std::size_t i = 1; i <= kMaxUiaWorkers; ++i) {
    auto hung = std::async(std::launch::async, [&] { return worker.call(UiaRequest::count_in_document()); });
    ASSERT_TRUE(uia->wait_for_hung_calls(i));
    ASSERT_TRUE(clock->wait_for_timers(1));
    clock->advance(kUiaCallLimit);
    EXPECT_EQ(hung.get().error().kind, UiaError::Kind::Timeout);
  }
  // An application that keeps its provider hung costs no further thread.
  auto refused = worker.call(UiaRequest::count_in_document());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), (UiaError{UiaError::Kind::Failed, "UI Automation workers are still hung"}));
  EXPECT_EQ(uia->open_sessions(), kMaxUiaWorkers);

  // Once their calls return, the workers end and the tree is served again.
  uia->release_hung_calls();
  ASSERT_TRUE(uia->wait_for_open_sessions(0));
  // A worker closes its session just before it is counted out.
  const auto real = system_clock();
  const auto give_up = real->now() + std::chrono::seconds(10);
  auto answered = worker.call(UiaRequest::count_in_document());
  while (!answered.ok() && real->now() < give_up) answered = worker.call(UiaRequest::count_in_document());
  ASSERT_TRUE(answered.ok());
}

}  // namespace
}  // namespace murmex::delivery
