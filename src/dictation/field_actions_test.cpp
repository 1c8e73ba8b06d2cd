// The field rows of the action table over the simulated desktop: presses
// queue on the live typing worker behind the text it is still typing, and
// without the worker the request runs on the runtime's blocking pool.
#include "dictation/field_actions.h"

#include <gtest/gtest.h>

#include "common/testing/log_capture.h"
#include "delivery/delivery_hooks.h"
#include "delivery/delivery_state.h"
#include "delivery/testing/delivery_app.h"
#include "dictation/actions.h"

namespace murmex::dictation {
namespace {

using namespace std::chrono_literals;
using delivery::testing::DeliveryApp;

// Sends an empty paste with a reply and moves the clock along until the
// worker has answered it: everything queued before is done then.
void finish(DeliveryApp& t, delivery::FieldInjector& injector) {
  auto [reply, answer] = oneshot<Status>();
  injector.send_paste("", std::move(reply));
  for (;;) {
    auto [value, state] = answer.try_recv();
    if (value || state == RecvError::Disconnected) return;
    if (t.clock->wait_for_sleepers(1, 5ms)) t.clock->advance(1ms);
  }
}

// The text the field has selected.
std::string selected(const platform::sim::SimTextField& field) {
  const auto from = std::min(field.anchor(), field.caret()), to = std::max(field.anchor(), field.caret());
  return field.text().substr(from, to - from);  // ASCII in these tests
}

void press(const shortcuts::ActionTable& table, const AppHandle& app, std::string_view id) {
  auto row = table.find(id);
  ASSERT_TRUE(row);
  row->start(app, id, "ctrl+shift+]");
  row->stop(app, id, "ctrl+shift+]");
}

TEST(FieldRows, EachPressQueuesOneRequestInOrderAndReleasingDoesNothing) {
  DeliveryApp t;
  t.wire_shell();
  auto injector = std::make_shared<delivery::FieldInjector>(*t.app, t.state);
  const auto table = dictation_action_table(nullptr, nullptr, injector);

  for (const char* id : {"next_field", "previous_field", "clear_fields"}) table.find(id)->stop(*t.app, id, "hk");
  finish(t, *injector);
  EXPECT_TRUE(t.shell->calls().empty());

  for (const char* id : {"next_field", "next_field", "previous_field", "clear_fields", "next_field"})
    press(table, *t.app, id);
  // A cancelled stream drops its own queued text, never a hotkey's request.
  injector->advance_generation();
  finish(t, *injector);
  EXPECT_EQ(t.shell->calls(),
            (std::vector<std::string>{"jump next", "jump next", "jump previous", "clear fields", "jump next"}));
}

TEST(FieldRows, ARequestPressedWhileAPieceIsTypingRunsAfterThePiece) {
  struct Case {
    const char* row;
    const char* text_after;
    const char* selection_after;
  };
  const Case cases[] = {
      {"previous_field", "Dose [amount] daily", "[amount]"},
      {"clear_fields", "Dose  daily", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    DeliveryApp t;
    t.track_field_sessions();
    auto injector = std::make_shared<delivery::FieldInjector>(*t.app, t.state);
    const auto table = dictation_action_table(nullptr, nullptr, injector);
    injector->send_type("Dose [amount] daily", 5);
    ASSERT_TRUE(t.clock->wait_for_sleepers(1));  // the worker is pacing the piece
    press(table, *t.app, c.row);                 // returns at once
    EXPECT_EQ(t.field->text(), "D");
    finish(t, *injector);
    EXPECT_EQ(t.field->text(), c.text_after);
    EXPECT_EQ(selected(*t.field), c.selection_after);
  }
}

TEST(FieldRows, WithoutTheWorkerTheRequestRunsOnAThreadOfItsOwn) {
  struct Case {
    const char* row;
    const char* log;
    const char* text_after;
    const char* selection_after;
  };
  const Case cases[] = {
      {"previous_field", "Field command Previous: ViaKeystrokes", "Dose [amount] daily", "[amount]"},
      {"clear_fields", "Clear remaining fields: ViaKeystrokes", "Dose  daily", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    log::ScopedCapture logs;
    DeliveryApp t;
    t.track_field_sessions();
    ASSERT_TRUE(t.keyboard->type_text("Dose [amount] daily").ok());
    delivery::remember_paste_target(*t.app, *t.state, "Dose [amount] daily");
    auto services = std::make_shared<DictationServices>();
    services->delivery = t.state;
    const auto table = dictation_action_table(services, nullptr, nullptr);
    press(table, *t.app, c.row);
    // The press is back while the jump's keys still wait for the clock.
    ASSERT_TRUE(t.clock->wait_for_sleepers(1));
    EXPECT_EQ(selected(*t.field), "");
    while (logs->count(c.log) == 0)
      if (t.clock->wait_for_sleepers(1, 5ms)) t.clock->advance(1ms);
    EXPECT_EQ(t.field->text(), c.text_after);
    EXPECT_EQ(selected(*t.field), c.selection_after);
  }
}

}  // namespace
}  // namespace murmex::dictation
