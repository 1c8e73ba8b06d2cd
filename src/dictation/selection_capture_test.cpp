#include "dictation/selection_capture.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/runtime.h"
#include "common/testing/log_capture.h"
#include "delivery/delivery_state.h"
#include "dictation/testing/dictation_app.h"

namespace murmex::dictation {
namespace {

using namespace std::chrono_literals;
using platform::ClipboardContents;
using platform::clipboard_text;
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
const ClipboardContents kPicture{{{"image/png", std::string("\x89PNG\r\n\x1a\n", 8)}, {"image/bmp", "BM"}}};

// Milliseconds of the manual clock as the synthetic-input guard records them.
std::uint64_t ms_of(Clock::TimePoint at) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch());
  return static_cast<std::uint64_t>(ms.count());
}

TEST(CopySelection, CapturesWhatTheApplicationInFrontCopiesAndOtherwiseGivesTheClipboardBack) {
  struct Case {
    const char* name;
    std::function<void(DictationApp&)> setup;
    std::optional<SelectionCapture> result;
    ClipboardContents clipboard_after;
    const char* reason;  // of "no usable selection", when there is none
  };
  const ClipboardContents user = clipboard_text("user text");
  const std::vector<Case> cases = {
      {"answers at once", [](DictationApp&) {}, SelectionCapture{user, "patient"}, clipboard_text("patient"), nullptr},
      {"answers late but within the polls", [](DictationApp& t) { t.keys->copy_after(500ms); },
       SelectionCapture{user, "patient"}, clipboard_text("patient"), nullptr},
      {"answers after the polls gave up", [](DictationApp& t) { t.keys->copy_after(800ms); }, std::nullopt, user,
       kSurvived},
      {"nothing selected, so nothing copied", [](DictationApp& t) { t.field->select(3, 3); }, std::nullopt, user,
       kSurvived},
      {"only white space selected",
       [](DictationApp& t) {
         t.field->set_text("one  \n\t two");
         t.field->select(3, 8);
       },
       std::nullopt, user, kEmpty},
      {"the selection is the sentinel itself",
       [](DictationApp& t) {
         t.field->set_text(kClipSentinel);
         t.field->select(0, 100);
       },
       std::nullopt, user, kSurvived},
      {"the application copies an image",
       [](DictationApp& t) {
         t.field->select(0, 0);
         t.clock->schedule(100ms, [clipboard = t.clipboard] { clipboard->set_contents(kPicture); });
       },
       std::nullopt, user, kEmpty},
      {"the clipboard held an image", [](DictationApp& t) { t.clipboard->set_contents(kPicture); },
       SelectionCapture{kPicture, "patient"}, clipboard_text("patient"), nullptr},
      {"the clipboard held an image and the copy never landed",
       [](DictationApp& t) {
         t.clipboard->set_contents(kPicture);
         t.keys->copy_after(1h);
       },
       std::nullopt, kPicture, kSurvived},
      {"the clipboard was empty and nothing was selected",
       [](DictationApp& t) {
         t.clipboard->set_contents({});
         t.field->select(0, 0);
       },
       std::nullopt, ClipboardContents{}, kSurvived},
      {"another editor came to the front",
       [](DictationApp& t) {
         auto other = std::make_shared<platform::sim::SimTextField>();
         other->set_text("other words");
         other->select(0, 5);
         t.focus->open_window(50);
         t.focus->set_focused_control(50, 51);
         t.keyboard->attach_field(51, other);
         t.focus->set_foreground(50);
       },
       SelectionCapture{user, "other"}, clipboard_text("other"), nullptr},
      {"a window without a text field came to the front",
       [](DictationApp& t) {
         t.focus->open_window(60);
         t.focus->set_foreground(60);
       },
       std::nullopt, user, kSurvived},
      {"no key synthesis yet", [](DictationApp& t) { t.delivery_state->input_synthesis.initialize(nullptr); },
       std::nullopt, user, kSurvived},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log::ScopedCapture logs;
    DictationApp t;
    Runtime runtime;
    t.clipboard->set_text("user text");
    t.field->set_text("the patient is well");
    t.field->select(4, 11);
    c.setup(t);
    auto result = drive(t, runtime, [&] { return copy_selection(*t.app, *t.delivery_state, runtime); });
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), c.result);
    EXPECT_EQ(t.clipboard->contents(), c.clipboard_after);
    EXPECT_EQ(t.delivery_state->synthetic_input.counter(), 0);
    if (c.reason) {
      EXPECT_EQ(logs->count(std::string("copy_selection: no usable selection (") + c.reason + ")"), 1u);
    }
  }
}

TEST(CopySelection, WaitsForTheHotkeysModifiersAndReleasesThoseStillHeld) {
  DictationApp t;
  Runtime runtime;
  t.field->set_text("some text");
  t.field->select(5, 9);
  const auto start = t.clock->now();
  t.input->press(platform::sim::vk::kControl);  // let go while the capture waits
  t.clock->schedule(300ms, [input = t.input] { input->release(platform::sim::vk::kControl); });
  t.input->press(platform::sim::vk::kShift);  // stuck
  t.input->press(platform::sim::vk::kRightWin);
  auto capture = drive(t, runtime, [&] { return copy_selection_blocking(*t.app, *t.delivery_state); });
  EXPECT_EQ(capture.captured, "text");
  // About a second of waiting, then the stuck keys are let go before the copy.
  EXPECT_GE(t.clock->now() - start, 1000ms);
  EXPECT_LT(t.clock->now() - start, 1200ms);
  std::vector<std::pair<std::uint16_t, bool>> sent;
  for (const auto& key : t.keyboard->log()) sent.emplace_back(key.virtual_key, key.down);
  EXPECT_EQ(sent, (std::vector<std::pair<std::uint16_t, bool>>{
                      {0x10, false}, {0x5B, false}, {0x11, true}, {0x43, true}, {0x43, false}, {0x11, false}}));
  EXPECT_FALSE(t.input->key_down(platform::sim::vk::kShift));
  // The guard spanned the keys: it ended with the release of Ctrl, before the polls.
  const auto& guard = t.delivery_state->synthetic_input;
  EXPECT_EQ(guard.counter(), 0);
  EXPECT_EQ(guard.ended_ms(), ms_of(t.keyboard->log().back().at));
}

TEST(CopySelection, AFailedClickLetsGoOfControlAndIsLogged) {
  log::ScopedCapture logs;
  DictationApp t;
  Runtime runtime;
  t.clipboard->set_contents(kPicture);
  t.field->set_text("kept apart");
  t.field->select(0, 4);
  t.keyboard->fail_when([](std::string_view call, std::uint16_t vk) -> std::optional<std::string> {
    if (call == "click" && vk == copy_keys::kC) return "key refused";
    return std::nullopt;
  });
  auto result = drive(t, runtime, [&] { return copy_selection(*t.app, *t.delivery_state, runtime); });
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value(), std::nullopt);
  EXPECT_EQ(logs->count("Selection copy: copy keystroke failed: Failed to click C key: key refused"), 1u);
  EXPECT_TRUE(t.keyboard->held().empty());
  EXPECT_FALSE(t.input->key_down(copy_keys::kControl));
  EXPECT_EQ(t.clipboard->contents(), kPicture);
}

TEST(CopySelection, WaitsForTheInputSynthesisHeldByAnotherSequence) {
  DictationApp t;
  Runtime runtime;
  t.field->set_text("held words");
  t.field->select(5, 10);
  auto other = t.delivery_state->input_synthesis.lock();
  ASSERT_TRUE(other.ok());
  auto task = runtime.spawn([&] { return copy_selection_blocking(*t.app, *t.delivery_state); });
  // The capture sleeps through its fixed pause only once it holds the lock.
  EXPECT_FALSE(t.clock->wait_for_sleepers(1, 50ms));
  EXPECT_TRUE(t.keyboard->log().empty());
  { auto released = std::move(other).value(); }
  for (;;) {
    if (auto done = task.wait_for(0ms)) {
      EXPECT_EQ(done->value().captured, "words");
      break;
    }
    if (t.clock->wait_for_sleepers(1, 20ms)) t.clock->advance(10ms);
  }
}

TEST(CopySelection, CountsCharactersNotBytes) {
  log::ScopedCapture logs;
  DictationApp t;
  Runtime runtime;
  t.field->set_text("éàü");
  t.field->select(0, 3);
  auto result = drive(t, runtime, [&] { return copy_selection(*t.app, *t.delivery_state, runtime); });
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(logs->count("copy_selection: captured 3 chars"), 1u);
}

}  // namespace
}  // namespace murmex::dictation
