#include "platform/window_event_slot.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "common/testing/log_capture.h"

namespace murmex::platform {
namespace {

TEST(WindowEventSlot, AnswersForTheHandlerAndFalseWithoutOneOrWhenItThrows) {
  log::ScopedCapture capture;
  WindowEventSlot slot;
  const auto close = WindowEvent::close_requested("main");
  EXPECT_FALSE(slot.report(close));

  std::vector<WindowEvent> heard;
  slot.set([&](const WindowEvent& event) {
    heard.push_back(event);
    return event.kind == WindowEvent::Kind::CloseRequested;
  });
  EXPECT_TRUE(slot.report(close));
  EXPECT_FALSE(slot.report(WindowEvent::resized("main", {640, 480})));
  EXPECT_EQ(heard, (std::vector<WindowEvent>{close, WindowEvent::resized("main", {640, 480})}));

  slot.set([](const WindowEvent&) -> bool { throw std::runtime_error("the page is gone"); });
  EXPECT_FALSE(slot.report(close));
  EXPECT_EQ(capture->count("the window event handler failed: the page is gone"), 1u);

  slot.set(nullptr);
  EXPECT_FALSE(slot.report(close));
}

// The handler runs outside the slot's lock, on a copy: one that replaces
// itself neither waits for itself nor is destroyed while it runs.
TEST(WindowEventSlot, AHandlerMayReplaceItself) {
  WindowEventSlot slot;
  int calls = 0;
  slot.set([&](const WindowEvent&) {
    ++calls;
    slot.set(nullptr);
    return true;
  });
  EXPECT_TRUE(slot.report(WindowEvent::close_requested("main")));
  EXPECT_FALSE(slot.report(WindowEvent::close_requested("main")));
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace murmex::platform
