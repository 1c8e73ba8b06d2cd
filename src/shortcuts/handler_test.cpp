// Routing of hotkey events: dictation bindings to the coordinator, the cancel
// row only while recording, every other row start on press and stop on release.
#include "shortcuts/handler.h"

#include <gtest/gtest.h>

#include "common/testing/log_capture.h"
#include "shortcuts/testing/shortcut_app.h"

namespace murmex::shortcuts {
namespace {

using test_support::DictationCall;
using test_support::ShortcutApp;

TEST(ShortcutHandler, RoutesByExactBindingId) {
  log::ScopedCapture logs;
  ShortcutApp t;
  auto& m = *t.module;
  m.handle_shortcut_event("transcribe", "ctrl+space", true);
  t.settings([](auto& s) { s.push_to_talk = true; });  // read afresh per event
  m.handle_shortcut_event("transcribe_with_post_process", "ctrl+shift+space", false);
  m.handle_shortcut_event("review_selection", "ctrl+shift+e", true);
  m.handle_shortcut_event("review_selection", "ctrl+shift+e", false);
  m.handle_shortcut_event("Transcribe", "x", true);
  m.handle_shortcut_event("transcribe_now", "y", false);
  EXPECT_EQ(t.dictation->calls(),
            (std::vector<DictationCall>{{"coordinator", "transcribe", "ctrl+space", true, false},
                                        {"coordinator", "transcribe_with_post_process", "ctrl+shift+space", false, true},
                                        {"start", "review_selection", "ctrl+shift+e", true, false},
                                        {"stop", "review_selection", "ctrl+shift+e", false, false}}));
  EXPECT_EQ(logs->count("No action defined in ACTION_MAP for shortcut ID 'Transcribe'. Shortcut: 'x', Pressed: true"),
            1u);
  EXPECT_EQ(logs->count(
                "No action defined in ACTION_MAP for shortcut ID 'transcribe_now'. Shortcut: 'y', Pressed: false"),
            1u);
}

TEST(ShortcutHandler, CancelActsOnlyOnAPressWhileTheRecorderIsBusy) {
  ShortcutApp t;
  auto& m = *t.module;
  m.handle_shortcut_event("cancel", "escape", true);  // idle: ignored
  t.dictation->recording = true;
  m.handle_shortcut_event("cancel", "escape", false);  // a release never cancels
  m.handle_shortcut_event("cancel", "escape", true);
  EXPECT_EQ(t.dictation->calls(), (std::vector<DictationCall>{{"start", "cancel", "escape", true, false}}));
}

TEST(ShortcutHandler, WithoutACoordinatorDictationEventsAreDroppedWithAWarning) {
  log::ScopedCapture logs;
  ShortcutApp t;
  t.dictation->coordinator = false;
  t.module->handle_shortcut_event("transcribe", "ctrl+space", true);
  EXPECT_TRUE(t.dictation->calls().empty());
  EXPECT_EQ(logs->count("TranscriptionCoordinator is not initialized"), 1u);
}

}  // namespace
}  // namespace murmex::shortcuts
