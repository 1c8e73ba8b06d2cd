// A dictation's text while the user's hand is still on the hotkey's Ctrl:
// push to talk is held with Ctrl+Space, and people let go of Ctrl a moment
// after Space, or keep it down. Whatever road the text takes (typed, pasted
// with Ctrl+V, typed live while the hotkey is held, then submitted with
// Enter), the field holds exactly the text and gets no shortcut but the
// paste's own, and no modifier is left down once the user has let go.
#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "assembly/testing/dictation_flow.h"

namespace murmex::assembly {
namespace {

using namespace std::chrono_literals;
using testing::DictationFlow;
using testing::FlowOptions;
namespace vk = platform::sim::vk;

constexpr const char* kSaid = "Patient stable, no fever";

enum class Road { Direct, CtrlV, AutoSubmit, Live, LivePasted };

struct RoadCase {
  const char* name;
  Road road;
  std::string field;                   // what the field holds after one dictation
  std::vector<std::string> shortcuts;  // what the field took for shortcuts meanwhile
};

const RoadCase kRoads[] = {
    {"typed", Road::Direct, kSaid, {}},
    {"pasted", Road::CtrlV, kSaid, {"ctrl+V"}},
    {"typed and submitted", Road::AutoSubmit, std::string(kSaid) + "\n", {}},
    {"typed live, the rest typed", Road::Live, kSaid, {}},
    {"typed live, the rest pasted", Road::LivePasted, kSaid, {"ctrl+V"}},
};

FlowOptions flow_for(Road road) {
  FlowOptions options;
  options.standin_text = kSaid;
  switch (road) {
    case Road::Direct:
      options.user_settings = [](settings::AppSettings& s) { s.paste_method = settings::PasteMethod::Direct; };
      break;
    case Road::CtrlV: break;  // the flow's own way
    case Road::AutoSubmit:
      options.user_settings = [](settings::AppSettings& s) {
        s.paste_method = settings::PasteMethod::Direct;
        s.auto_submit = true;
        s.auto_submit_key = settings::AutoSubmitKey::Enter;
      };
      break;
    case Road::Live:
    case Road::LivePasted:
      // The program's own settings (live typing "smooth", the rest typed as
      // the paste method says), held to talk; or the rest pasted with Ctrl+V.
      options.default_settings = true;
      options.stream_committed = {"", "", "Patient", "Patient stable,"};
      options.user_settings = [road](settings::AppSettings& s) {
        s.push_to_talk = true;
        if (road == Road::LivePasted) s.paste_method = settings::PasteMethod::CtrlV;
      };
      break;
  }
  return options;
}

// Ctrl let go this long after Space; the last is past the program's wait
// for it, so the text goes out while Ctrl is still down.
std::vector<Clock::Duration> ctrl_let_go_after(Road road) {
  if (road == Road::Live || road == Road::LivePasted) return {0ms, 100ms, 400ms};  // held throughout the live typing anyway
  return {0ms, 100ms, 400ms, 3000ms};
}

TEST(HeldModifiersFlow, TheTextNeverCombinesWithTheCtrlTheUserStillHolds) {
  for (const auto& road : kRoads) {
    SCOPED_TRACE(road.name);
    DictationFlow flow(flow_for(road.road));
    ASSERT_TRUE(flow.stored_settings().push_to_talk);
    const auto speech = flow.speech("Patient stable, no fever.");
    ASSERT_FALSE(speech.empty());
    for (const auto late : ctrl_let_go_after(road.road)) {
      SCOPED_TRACE(std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(late).count()) +
                   " ms after Space");
      flow.field->set_text("");
      const std::size_t shortcuts_before = flow.field->shortcuts().size();
      ASSERT_TRUE(flow.start_dictation());
      ASSERT_TRUE(flow.speak(speech));
      if (road.road == Road::Live || road.road == Road::LivePasted) {
        // Typed while Ctrl+Space is still held.
        ASSERT_TRUE(flow.wait_until([&] {
          return flow.field->text().size() >= std::string_view("Patient").size() ||
                 flow.field->shortcuts().size() > shortcuts_before;
        }));
        EXPECT_TRUE(flow.field->text().starts_with("Patient")) << flow.field->text();
        EXPECT_EQ(flow.field->shortcuts().size(), shortcuts_before);
      }
      flow.release_hotkey_key();
      // Before the paste the other hand is on Shift too: held with the
      // paste's Ctrl it would make Ctrl+Shift+V.
      const bool shift_too = road.road == Road::CtrlV;
      if (shift_too) flow.input->press(vk::kLeftShift);
      const auto let_go_of_everything = [&flow, shift_too] {
        flow.release_hotkey_modifier();
        if (shift_too) flow.input->release(vk::kLeftShift);
      };
      std::atomic<bool> let_go = false;
      if (late == 0ms) {
        let_go_of_everything();
        let_go = true;
      } else {
        // At that moment of the flow's clock, which moves as the program waits.
        flow.clock->schedule(late, [&] {
          let_go_of_everything();
          let_go = true;
        });
      }
      ASSERT_TRUE(flow.wait_for_rest());
      if (!let_go) {
        // The text went out with Ctrl still down: given back to the hand
        // that holds it, until the user lets go.
        EXPECT_TRUE(flow.input->key_down(vk::kControl));
        flow.clock->advance(late);
        ASSERT_TRUE(let_go);
        ASSERT_TRUE(flow.wait_for_rest());
      }
      EXPECT_EQ(flow.field->text(), road.field);
      const auto shortcuts = flow.field->shortcuts();
      EXPECT_EQ(std::vector<std::string>(shortcuts.begin() + static_cast<std::ptrdiff_t>(shortcuts_before),
                                         shortcuts.end()),
                road.shortcuts);
      EXPECT_FALSE(flow.input->key_down(vk::kControl)) << "a Ctrl left down";
      EXPECT_FALSE(flow.input->key_down(vk::kShift)) << "a Shift left down";
    }
  }
}

}  // namespace
}  // namespace murmex::assembly
