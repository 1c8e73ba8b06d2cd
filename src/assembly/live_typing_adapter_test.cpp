// Live typing through the real transcription manager: a scripted live stream
// of the stand-in speech library whose committed text reaches the simulated
// focused field, spoken field commands that jump, and a cancel that stops it.
#include "assembly/live_typing_adapter.h"

#include <future>

#include <gtest/gtest.h>

#include "settings/settings_service.h"

#include "delivery/testing/delivery_app.h"
#include "transcription/testing/manager_harness.h"

namespace murmex::assembly {
namespace {

using namespace std::chrono_literals;
using delivery::testing::DeliveryApp;
using transcription::testing::ManagerHarness;
using JumpKind = text::FieldJumpDirection::Kind;
namespace keys = transcription::testing::keys;

const std::vector<float> kBlock(1600, 0.05f);

// The manager runs on the harness's application; the typing goes to the
// delivery test desktop with its focused simulated text field.
struct LiveTypingRig {
  explicit LiveTypingRig(std::uint64_t char_delay_ms) {
    desk.use_phrases({});
    desk.wire_shell();
    transcription::TranscriptionServices services;
    services.live_typing = std::make_shared<DeliveryLiveTyping>(*desk.app, injector, desk.ports().phrases);
    harness = std::make_unique<ManagerHarness>(services.live_typing);
    auto model = transcription::testing::speech_model("batch text");
    model.set_strings(keys::kStreamCommitted, {"", "take two", "take two tablets next field then"});
    model.set_strings(keys::kStreamTentative, {"take", "tab", ""});
    harness->add_model("m", model);
    harness->set([&](settings::AppSettings& s) {
      s.live_typing = settings::LiveTypingMode::Smooth;
      s.field_stream_throttle_ms = 0;
      s.field_stream_char_delay_ms = char_delay_ms;
    });
    EXPECT_TRUE(harness->manager->load_model("m", std::nullopt));
  }

  // Waits, moving the desktop's clock along, until the typing worker has done
  // everything queued so far.
  Status drain() {
    Status drained = Error{"field injector stopped"};
    desk.run_on_clock([&] {
      auto [reply, answer] = oneshot<Status>();
      injector->send_paste("", std::move(reply));
      if (auto value = answer.recv()) drained = *value;
    });
    return drained;
  }

  DeliveryApp desk;
  std::shared_ptr<delivery::FieldInjector> injector = std::make_shared<delivery::FieldInjector>(*desk.app, desk.state);
  std::unique_ptr<ManagerHarness> harness;
};

TEST(LiveTypingAdapter, CommittedTextOfALiveStreamIsTypedIntoTheFocusedField) {
  LiveTypingRig rig(/*char_delay_ms=*/0);
  auto& manager = *rig.harness->manager;
  manager.start_stream();
  for (int i = 0; i < 3; ++i) manager.stream_sink().push(kBlock, true);
  auto final_text = manager.finalize_live_stream();
  ASSERT_TRUE(final_text) << final_text.error();
  ASSERT_TRUE(rig.drain().ok());
  // "next field" is a jump, not text; the word after it fills the field it
  // selected and so comes without a space (here the jump finds no field).
  EXPECT_EQ(rig.desk.field->text(), "take two tabletsthen");
  EXPECT_EQ(rig.desk.shell->calls(), (std::vector<std::string>{"jump next"}));
  EXPECT_EQ(manager.last_live_text(), "take two tablets next field then");
}

TEST(LiveTypingAdapter, ACancelledStreamTypesNothingMore) {
  LiveTypingRig rig(/*char_delay_ms=*/10);
  auto& manager = *rig.harness->manager;
  manager.start_stream();
  for (int i = 0; i < 2; ++i) manager.stream_sink().push(kBlock, true);
  // The worker types "take two" a character at a time and is pacing the first.
  ASSERT_TRUE(rig.desk.clock->wait_for_sleepers(1));
  manager.cancel_stream_worker();
  ASSERT_TRUE(rig.harness->wait_until([&] { return manager.active_stream_id() == 0; }));
  ASSERT_TRUE(rig.drain().ok());
  EXPECT_EQ(rig.desk.field->text(), "t");
}

// The end of a dictation waits for the typing worker only so long: a paste
// the clipboard holds up times the stop out, and the worker still ends it.
TEST(LiveTypingAdapter, TheStopGivesUpOnAPasteThatHangs) {
  DeliveryApp desk;
  desk.use_phrases({});
  desk.change_settings([](settings::AppSettings& s) { s.paste_method = settings::PasteMethod::CtrlV; });
  auto injector = std::make_shared<delivery::FieldInjector>(*desk.app, desk.state);
  auto typing = std::make_unique<DeliveryLiveTyping>(*desk.app, injector, desk.ports().phrases);
  desk.clipboard->set_owner_delay(desk.clock, 20s);
  typing->paste_text("late words");
  Status finished;
  desk.run_on_clock([&] { finished = typing->finish_typing(); });
  ASSERT_FALSE(finished.ok());
  EXPECT_EQ(finished.error(), "timed out waiting for live typing to finish");
  // The worker finishes its slow paste and ends once nothing can send to it.
  desk.run_on_clock([&] {
    typing.reset();
    injector.reset();
  });
  EXPECT_EQ(desk.field->text(), "late words");
}

// The end of a dictation runs on its own thread while the test moves the
// desktop's clock for the paces of the pastes.
transcription::LiveTypingFinish finish_on_the_side(LiveTypingRig& rig, std::string transcript) {
  auto settings = settings::get_settings(*rig.harness->app);
  auto finishing = std::async(std::launch::async, [&rig, transcript, settings] {
    return rig.harness->manager->finish_live_typing(transcript, settings);
  });
  while (finishing.wait_for(0ms) != std::future_status::ready)
    if (rig.desk.clock->wait_for_sleepers(1, 5ms)) rig.desk.clock->advance(1ms);
  return finishing.get();
}

TEST(LiveTypingAdapter, TheEndOfADictationPastesWhatTheFieldStillLacks) {
  struct Case {
    const char* name;
    bool stream;
    std::vector<std::string> committed;
    std::vector<std::string> tentative;
    const char* transcript;
    const char* field;
  };
  const Case cases[] = {
      // The last word was never committed, so live typing left it out.
      {"after a stream", true, {"", "take two", "take two"}, {"take", "tab", " tablets daily"}, "ignored",
       "take two tablets daily"},
      {"a model that cannot stream", false, {}, {}, "Take two tablets.", "Take two tablets."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LiveTypingRig rig(/*char_delay_ms=*/0);
    auto& manager = *rig.harness->manager;
    if (c.stream) {
      auto model = transcription::testing::speech_model("batch text");
      model.set_strings(keys::kStreamCommitted, c.committed);
      model.set_strings(keys::kStreamTentative, c.tentative);
      rig.harness->add_model("s", model);
      ASSERT_TRUE(manager.load_model("s", std::nullopt));
      manager.start_stream();
      for (std::size_t i = 0; i < c.committed.size(); ++i) manager.stream_sink().push(kBlock, true);
      ASSERT_TRUE(manager.finalize_live_stream());
      ASSERT_TRUE(rig.drain().ok());
      ASSERT_NE(rig.desk.field->text(), c.field);  // something is left to type
    }
    const auto finish = finish_on_the_side(rig, c.transcript);
    EXPECT_TRUE(finish.outcome) << finish.outcome.error();
    EXPECT_EQ(rig.desk.field->text(), c.field);
    // The next end starts afresh: nothing of this one counts as typed, so
    // its whole transcript goes in.
    ASSERT_TRUE(finish_on_the_side(rig, "Again.").outcome);
    EXPECT_EQ(rig.desk.field->text(), std::string(c.field) + "Again.");
  }
}

TEST(LiveTypingAdapter, FieldActionsMapToJumpsAndBackAndOddOnesAreRefused) {
  for (auto jump : {text::FieldJumpDirection{JumpKind::Next, 0}, text::FieldJumpDirection{JumpKind::Previous, 0},
                    text::FieldJumpDirection{JumpKind::FirstOfInsert, 3}}) {
    auto item = to_field_action(jump);
    EXPECT_FALSE(item.is_text);
    EXPECT_EQ(from_field_action(item.kind, item.value), jump) << item.kind << " " << item.value;
  }
  struct Odd {
    const char* kind;
    const char* value;
  };
  for (auto odd : {Odd{"", ""}, Odd{"next", ""}, Odd{"Next", "1"}, Odd{"FirstOfInsert", ""},
                   Odd{"FirstOfInsert", "0"}, Odd{"FirstOfInsert", "-2"}, Odd{"FirstOfInsert", "2x"},
                   Odd{"FirstOfInsert", "99999999999999999999999"}}) {
    EXPECT_EQ(from_field_action(odd.kind, odd.value), std::nullopt) << odd.kind << " " << odd.value;
  }
  // An odd action reaches no field navigation.
  LiveTypingRig rig(0);
  DeliveryLiveTyping typing(*rig.desk.app, rig.injector, rig.desk.ports().phrases);
  typing.field_action("Sideways", "");
  ASSERT_TRUE(rig.drain().ok());
  EXPECT_TRUE(rig.desk.shell->calls().empty());
}

}  // namespace
}  // namespace murmex::assembly
