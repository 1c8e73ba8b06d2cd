// The live typing worker: order, batching of typed text, pacing, generations,
// and failures that end one request but not the worker.
#include "delivery/field_injector.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "common/testing/log_capture.h"
#include "delivery/delivery_state.h"
#include "delivery/testing/delivery_app.h"

namespace murmex::delivery {
namespace {

using namespace std::chrono_literals;
using testing::DeliveryApp;
using Kind = text::FieldJumpDirection::Kind;

// Sends the stop task's empty paste with a reply and moves the clock along
// until the worker has answered it: everything queued before is done then.
Status finish(DeliveryApp& t, FieldInjector& injector) {
  auto [reply, answer] = oneshot<Status>();
  injector.send_paste("", std::move(reply));
  for (;;) {
    auto [value, state] = answer.try_recv();
    if (value) return *value;
    if (state == RecvError::Disconnected) return Error{"field injector stopped"};
    if (t.clock->wait_for_sleepers(1, 5ms)) t.clock->advance(1ms);
  }
}

// Typed characters with their time after `start`, as "c@ms".
std::vector<std::string> typed(const DeliveryApp& t, Clock::TimePoint start) {
  std::vector<std::string> out;
  for (const auto& key : t.keyboard->log()) {
    if (key.virtual_key != 0 || !key.down) continue;
    out.push_back(std::string(1, static_cast<char>(key.unit)) + "@" +
                  std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(key.at - start).count()));
  }
  return out;
}

TEST(LiveTyping, BatchesWaitingTextOfOneGenerationAndKeepsEveryRequestInOrder) {
  DeliveryApp t;
  t.change_settings([](settings::AppSettings& s) { s.paste_method = settings::PasteMethod::CtrlV; });
  FieldInjector injector(*t.app, t.state);
  auto start = t.clock->now();
  injector.send_type("a", 5);
  ASSERT_TRUE(t.clock->wait_for_sleepers(1));  // the worker is pacing "a"
  injector.send_type("bc", 3);
  injector.send_type("d", 0);
  injector.send_paste("P");
  injector.send_type("e", 0);
  ASSERT_TRUE(finish(t, injector).ok());
  EXPECT_EQ(t.field->text(), "abcdPe");
  // "bc" and "d" are one batch with the pacing of "bc"; the paste splits off
  // "e", which comes only after the paste's own waits (20 + 100 + 50 ms).
  EXPECT_EQ(typed(t, start), (std::vector<std::string>{"a@0", "b@5", "c@8", "d@11", "e@184"}));
}

TEST(LiveTyping, AnAdvancedGenerationMakesQueuedRequestsStaleButNotHotkeyJumps) {
  DeliveryApp t;
  t.wire_shell();
  FieldInjector injector(*t.app, t.state);
  injector.send_type("a", 5);
  ASSERT_TRUE(t.clock->wait_for_sleepers(1));
  injector.send_type("old words", 0);
  injector.send_paste("old phrase");
  injector.send_field_command(text::FieldJumpDirection{Kind::Next, 0}, /*check_generation=*/true);
  injector.send_field_command(text::FieldJumpDirection{Kind::Previous, 0}, /*check_generation=*/false);
  injector.send_field_command(std::nullopt, /*check_generation=*/false);
  injector.advance_generation();
  // Every request before it was stale, and the answer is still success.
  ASSERT_TRUE(finish(t, injector).ok());
  EXPECT_EQ(t.field->text(), "a");
  EXPECT_EQ(t.clipboard->writes(), 0);
  EXPECT_EQ(t.shell->calls(), (std::vector<std::string>{"jump previous", "clear fields"}));
}

TEST(LiveTyping, APacedBatchStopsWhenTheGenerationChangesAndRecordsWhatWasTyped) {
  DeliveryApp t;
  t.track_field_sessions();
  FieldInjector injector(*t.app, t.state);
  injector.send_type("[a]xyzwvut", 10);
  for (;;) {
    ASSERT_TRUE(t.clock->wait_for_sleepers(1));
    if (t.field->text().size() == 4) break;
    t.clock->advance(10ms);
  }
  injector.advance_generation();
  ASSERT_TRUE(finish(t, injector).ok());
  EXPECT_EQ(t.field->text(), "[a]x");
  auto session = t.state->field_session.current();
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(session->text, U"[a]x");
  EXPECT_EQ(session->caret, 4u);
}

TEST(LiveTyping, FailuresEndOneRequestOnlyAndAreLoggedOnce) {
  DeliveryApp t;
  t.track_field_sessions();
  log::ScopedCapture logs;
  FieldInjector injector(*t.app, t.state);

  // The second character fails: the first stays typed, the session is dropped.
  t.state->field_session.store(text::FieldSession{U"[x]", 3, 3, testing::kEditorWindow, testing::kEditorControl, 0});
  t.keyboard->fail_call(2, "boom");
  injector.send_type("ab", 1);
  ASSERT_TRUE(finish(t, injector).ok());
  EXPECT_EQ(t.field->text(), "a");
  EXPECT_FALSE(t.state->field_session.current().has_value());
  EXPECT_EQ(logs->count("Murmex live typing failed: Type failed: boom"), 1u);

  // A failed paste is logged and is the reply.
  t.change_settings([](settings::AppSettings& s) { s.paste_method = settings::PasteMethod::CtrlV; });
  t.clipboard->fail_writes(true);
  auto [reply, answer] = oneshot<Status>();
  injector.send_paste("phrase", std::move(reply));
  auto status = finish(t, injector);
  ASSERT_TRUE(status.ok());
  auto pasted = answer.recv();
  ASSERT_TRUE(pasted.has_value());
  ASSERT_FALSE(pasted->ok());
  EXPECT_EQ(pasted->error(), "Failed to write to clipboard: the clipboard is in use by another program");
  EXPECT_EQ(logs->count("Murmex live paste failed: " + pasted->error()), 1u);

  // A request that throws does not take the worker down with it: here the
  // shell's hint for a jump that found no field.
  t.state->fields.overlay_hint = [](std::string_view, std::uint32_t) { throw std::runtime_error("navigation broke"); };
  injector.send_field_command(text::FieldJumpDirection{Kind::Next, 0}, false);
  injector.send_type("c", 0);
  ASSERT_TRUE(finish(t, injector).ok());
  EXPECT_EQ(t.field->text(), "ac");
  EXPECT_EQ(logs->starting_with("Murmex live typing failed: ").size(), 2u);
}

// A phrase or the last words pasted on the live road go out by the user's
// paste method where it names how the application takes text (a terminal
// takes Ctrl+V as a character of its own); the methods that name no keys
// paste with Ctrl+V. The field holds the text whichever way it came.
TEST(LiveTyping, PastesByTheUsersPasteMethod) {
  using settings::PasteMethod;
  struct Case {
    PasteMethod method;
    std::vector<std::string> shortcuts;  // what the field was given with Ctrl held
    bool through_clipboard;
  };
  const Case cases[] = {
      {PasteMethod::CtrlV, {"ctrl+V"}, true},          {PasteMethod::CtrlShiftV, {"ctrl+shift+V"}, true},
      {PasteMethod::ShiftInsert, {}, true},            {PasteMethod::Direct, {}, false},
      {PasteMethod::None, {"ctrl+V"}, true},           {PasteMethod::ExternalScript, {"ctrl+V"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(settings::to_name(c.method));
    DeliveryApp t;
    t.change_settings([&](settings::AppSettings& s) { s.paste_method = c.method; });
    FieldInjector injector(*t.app, t.state);
    injector.send_type("live ", 0);
    injector.send_paste("words.");
    ASSERT_TRUE(finish(t, injector).ok());
    EXPECT_EQ(t.field->text(), "live words.");
    EXPECT_EQ(t.field->shortcuts(), c.shortcuts);
    EXPECT_EQ(t.clipboard->writes() > 0, c.through_clipboard);
  }
}

TEST(LiveTyping, WithoutInputSynthesisTheBatchIsLoggedAndDropped) {
  DeliveryApp t(/*initialize_input=*/false);
  log::ScopedCapture logs;
  FieldInjector injector(*t.app, t.state);
  injector.send_type("lost", 0);
  ASSERT_TRUE(finish(t, injector).ok());  // an empty paste needs no keys
  EXPECT_EQ(logs->count("Murmex live typing failed: Input synthesis state is not initialized"), 1u);
  EXPECT_EQ(t.state->synthetic_input.counter(), 0);
}

}  // namespace
}  // namespace murmex::delivery
