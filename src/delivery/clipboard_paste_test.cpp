// Clipboard paste: exact key sequences and waits on the manual clock, a
// failure in the middle of a sequence, and what the clipboard ends up holding.
#include "delivery/clipboard_paste.h"

#include <gtest/gtest.h>

#include "delivery/delivery_state.h"
#include "delivery/testing/delivery_app.h"

namespace murmex::delivery {
namespace {

using namespace std::chrono_literals;
using platform::ClipboardContents;
using platform::keys::kControl;
using platform::keys::kInsert;
using platform::keys::kShift;
using platform::sim::SyntheticKey;
using settings::PasteMethod;
constexpr std::uint16_t kLetterV = platform::keys::letter('v');

// A key event at a time after the start, in milliseconds.
struct TimedCopy {
  std::int64_t ms;
  std::uint16_t vk;
  bool down;
  bool operator==(const TimedCopy&) const = default;
};

std::vector<TimedCopy> timeline(const testing::DeliveryApp& t, Clock::TimePoint start) {
  std::vector<TimedCopy> out;
  for (const auto& key : t.keyboard->log())
    out.push_back({std::chrono::duration_cast<std::chrono::milliseconds>(key.at - start).count(), key.virtual_key,
                   key.down});
  return out;
}

Status paste(testing::DeliveryApp& t, std::string_view text, PasteMethod method, std::uint64_t delay_ms) {
  Status result;
  t.run_on_clock([&] {
    auto session = t.state->input_synthesis.lock();
    ASSERT_TRUE(session.ok());
    result = paste_via_clipboard(session->keys(), text, *t.app, method, delay_ms);
  });
  return result;
}

TEST(PasteViaClipboard, SendsEachMethodsKeysWithItsWaitsAndRestoresTheClipboard) {
  struct Case {
    PasteMethod method;
    std::vector<TimedCopy> keys;
  };
  const Case cases[] = {
      {PasteMethod::CtrlV, {{60, kControl, true}, {60, kLetterV, true}, {60, kLetterV, false}, {160, kControl, false}}},
      {PasteMethod::ShiftInsert, {{60, kShift, true}, {60, kInsert, true}, {60, kInsert, false}, {160, kShift, false}}},
      {PasteMethod::CtrlShiftV,
       {{60, kControl, true},
        {60, kShift, true},
        {60, kLetterV, true},
        {60, kLetterV, false},
        {160, kShift, false},
        {160, kControl, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(settings::to_name(c.method));
    testing::DeliveryApp t;
    t.clipboard->set_text("what the user copied");
    auto start = t.clock->now();
    ASSERT_TRUE(paste(t, "Dictated\r\ntext", c.method, 60).ok());
    EXPECT_EQ(timeline(t, start), c.keys);
    EXPECT_EQ(t.clock->now() - start, 210ms);  // 60 + 100 + 50: the paste takes at least that
    EXPECT_EQ(t.field->text(), "Dictated\ntext");
    EXPECT_EQ(t.clipboard->peek(), "what the user copied");
  }
}

// A paste whose next step never comes (its timer dropped as the program
// exits) still gives the user's clipboard back, and never leaves Ctrl down.
TEST(PasteViaClipboard, ADroppedPasteGivesTheClipboardBackAndLetsGoOfItsModifiers) {
  struct Case {
    int steps_taken;
    const char* field;  // what reached the application
  };
  for (const auto& c : {Case{0, ""}, Case{1, ""}, Case{2, "dictated"}, Case{3, "dictated"}}) {
    SCOPED_TRACE(c.steps_taken);
    testing::DeliveryApp t;
    t.clipboard->set_text("what the user copied");
    {
      auto session = t.state->input_synthesis.lock();
      ASSERT_TRUE(session.ok());
      ClipboardPaste paste(session->keys(), *t.app, "dictated", PasteMethod::CtrlV, 60);
      for (int i = 0; i < c.steps_taken; ++i) ASSERT_TRUE(paste.next().has_value());
    }
    EXPECT_EQ(t.field->text(), c.field);
    EXPECT_EQ(t.keyboard->held(), std::set<std::uint16_t>{});
    EXPECT_EQ(t.clipboard->peek(), "what the user copied");
  }
}

TEST(PasteViaClipboard, RestoresWhatTheClipboardHeldWhateverItWas) {
  const ClipboardContents image{{{"image/png", std::string("\x89PNG\r\n", 6)}, {"text/uri-list", "file:///a.png"}}};
  const ClipboardContents text{{{std::string(platform::kClipboardTextFormat), "old"}}};
  for (const auto& before : {image, text, ClipboardContents{}}) {
    testing::DeliveryApp t;
    t.clipboard->set_contents(before);
    ASSERT_TRUE(paste(t, "new", PasteMethod::CtrlV, 0).ok());
    EXPECT_EQ(t.field->text(), "new");
    EXPECT_EQ(t.clipboard->contents(), before);  // no empty text left in place of an image
  }
}

TEST(PasteViaClipboard, WaitsForASlowClipboardOwnerAndEmptiesTheClipboardWhenItNeverAnswers) {
  testing::DeliveryApp t;
  t.clipboard->set_text("slow");
  t.clipboard->set_owner_delay(t.clock, 2s);
  auto start = t.clock->now();
  ASSERT_TRUE(paste(t, "x", PasteMethod::CtrlV, 0).ok());
  // Two reads by the slow owner's clock: the snapshot and the field's paste.
  EXPECT_EQ(t.clock->now() - start, 2s + 2s + 150ms);
  EXPECT_EQ(t.clipboard->peek(), "slow");

  testing::DeliveryApp silent;
  silent.clipboard->set_text("unreadable");
  silent.clipboard->set_owner_delay(silent.clock, platform::sim::SimClipboard::kOwnerLimit + 1s);
  ASSERT_TRUE(paste(silent, "dictated", PasteMethod::CtrlV, 0).ok());
  EXPECT_EQ(silent.clipboard->contents(), ClipboardContents{});  // the dictated text is not left behind
}

TEST(PasteViaClipboard, AFailingStepEndsTheSequenceReleasesModifiersAndKeepsTheText) {
  struct Case {
    PasteMethod method;
    const char* call;
    std::uint16_t vk;
    std::string error;
    std::vector<TimedCopy> keys;
  };
  const Case cases[] = {
      {PasteMethod::CtrlV, "click", kLetterV, "Failed to click V key: denied", {{0, kControl, true}, {0, kControl, false}}},
      {PasteMethod::CtrlV, "press", kControl, "Failed to press modifier key: denied", {}},
      {PasteMethod::CtrlShiftV,
       "press",
       kShift,
       "Failed to press Shift key: denied",
       {{0, kControl, true}, {0, kControl, false}}},
      {PasteMethod::CtrlShiftV,
       "release",
       kShift,
       "Failed to release Shift key: denied",
       {{0, kControl, true}, {0, kShift, true}, {0, kLetterV, true}, {0, kLetterV, false}, {100, kControl, false}}},
      {PasteMethod::ShiftInsert,
       "click",
       kInsert,
       "Failed to click Insert key: denied",
       {{0, kShift, true}, {0, kShift, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    testing::DeliveryApp t;
    t.clipboard->set_text("before");
    t.keyboard->fail_when([&](std::string_view call, std::uint16_t vk) -> std::optional<std::string> {
      if (call == c.call && vk == c.vk) return "denied";
      return std::nullopt;
    });
    auto start = t.clock->now();
    auto result = paste(t, "dictated", c.method, 0);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(timeline(t, start), c.keys);
    EXPECT_EQ(t.clipboard->peek(), "dictated");
  }
}

TEST(PasteViaClipboard, RefusesOtherMethodsAfterWritingAndReportsAClipboardThatCannotBeWritten) {
  testing::DeliveryApp t;
  auto refused = paste(t, "typed", PasteMethod::Direct, 0);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Invalid paste method for clipboard paste");
  EXPECT_TRUE(t.keyboard->log().empty());
  EXPECT_EQ(t.clipboard->peek(), "typed");

  t.clipboard->fail_writes(true);
  auto unwritable = paste(t, "x", PasteMethod::CtrlV, 0);
  ASSERT_FALSE(unwritable.ok());
  EXPECT_EQ(unwritable.error(), "Failed to write to clipboard: the clipboard is in use by another program");
  EXPECT_TRUE(t.keyboard->log().empty());
}

}  // namespace
}  // namespace murmex::delivery
