// Live dictation from a scripted stream of committed text, through field
// streaming and the live typing worker into the simulated field.
#include "delivery/live_field_stream.h"

#include <gtest/gtest.h>

#include "common/testing/log_capture.h"
#include "delivery/testing/delivery_app.h"

namespace murmex::delivery {
namespace {

using namespace std::chrono_literals;
using testing::DeliveryApp;

// One update of a scripted live stream: when it comes, the committed text,
// and the stream worker's two pause measures.
struct Update {
  std::int64_t at_ms;
  std::string committed;
  std::int64_t speech_pause_ms;
  std::int64_t since_change_ms;
};

void play(DeliveryApp& t, LiveFieldStream& stream, const std::vector<Update>& script) {
  auto start = t.clock->now();
  for (const auto& update : script) {
    while (t.clock->now() - start < std::chrono::milliseconds(update.at_ms)) t.clock->advance(1ms);
    stream.on_committed(update.committed, std::chrono::milliseconds(update.speech_pause_ms),
                        std::chrono::milliseconds(update.since_change_ms));
  }
}

struct LiveApp : DeliveryApp {
  LiveApp() {
    use_phrases({{"fuv", {"follow up visit"}, "Follow-up visit in [weeks] weeks."}});
    change_settings([](settings::AppSettings& s) {
      s.live_typing = settings::LiveTypingMode::Smooth;
      s.field_stream_throttle_ms = 100;
      s.field_stream_char_delay_ms = 2;
      // Phrases and the last words go through the clipboard.
      s.paste_method = settings::PasteMethod::CtrlV;
    });
  }
  std::shared_ptr<FieldInjector> injector = std::make_shared<FieldInjector>(*app, state);
};

TEST(LiveFieldStream, TypesSettledWordsPastesPhrasesAndFinishesTheRest) {
  LiveApp t;
  LiveFieldStream stream(*t.app, t.injector, t.ports().phrases);
  play(t, stream,
       {
           {0, "the patient", 0, 0},
           {50, "the patient needs a follow", 0, 0},  // within the write throttle: skipped
           {150, "the patient needs a follow up", 0, 0},
           {300, "the patient needs a follow up visit", 0, 0},
       });
  Status finished;
  t.run_on_clock([&] { finished = stream.finish("the patient needs a follow up visit today"); });
  ASSERT_TRUE(finished.ok()) << finished.error();
  EXPECT_EQ(t.field->text(), "the patient needs a Follow-up visit in [weeks] weeks. today");
  EXPECT_EQ(stream.inserted_phrase_ids().size(), 1u);
  // Plain words were typed a character at a time; the phrase and the last
  // words went through the clipboard.
  std::size_t typed = 0, pastes = 0;
  for (const auto& key : t.keyboard->log()) {
    if (key.virtual_key == 0 && key.down) ++typed;
    if (key.virtual_key == platform::keys::letter('v') && key.down) ++pastes;
  }
  EXPECT_EQ(typed, std::string("the patient needs a").size());
  EXPECT_EQ(pastes, 2u);
}

TEST(LiveFieldStream, OffTypesNothingAndASlowPasteTimesTheStopOut) {
  {
    LiveApp t;
    t.change_settings([](settings::AppSettings& s) { s.live_typing = settings::LiveTypingMode::Off; });
    LiveFieldStream stream(*t.app, t.injector, t.ports().phrases);
    play(t, stream, {{0, "words ", 1000, 1000}});
    Status finished;
    t.run_on_clock([&] { finished = stream.finish("words here"); });
    EXPECT_TRUE(finished.ok());
    EXPECT_EQ(t.field->text(), "");
  }
  LiveApp t;
  t.clipboard->set_owner_delay(t.clock, 20s);
  log::ScopedCapture logs;
  auto stream = std::make_unique<LiveFieldStream>(*t.app, t.injector, t.ports().phrases);
  Status finished;
  t.run_on_clock([&] { finished = stream->finish("late words"); });
  ASSERT_FALSE(finished.ok());
  EXPECT_EQ(finished.error(), "timed out waiting for live typing to finish");
  EXPECT_EQ(logs->count("Murmex field-streaming finalize inject failed: timed out waiting for live typing to finish"),
            1u);
  // The worker finishes its slow paste and ends once nothing can send to it.
  t.run_on_clock([&] {
    stream.reset();
    t.injector.reset();
  });
  EXPECT_EQ(t.field->text(), "late words");
}

}  // namespace
}  // namespace murmex::delivery
