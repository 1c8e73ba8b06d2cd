// Events reach every window or the windows of one label; typed events are
// registered once and found by payload type.
#include "bridge/events.h"

#include <gtest/gtest.h>

#include "bridge/event_fanout.h"
#include "bridge/testing/bridge_fixture.h"
#include "bridge/testing/test_commands.h"
#include "platform/testing/test_event_names.h"

namespace murmex::bridge {
namespace {

using platform::TestEventNames;
using test_support::BridgeFixture;

std::vector<DeliveredEvent> drain(Receiver<DeliveredEvent>& window) {
  std::vector<DeliveredEvent> out;
  while (auto event = window.try_recv().first) out.push_back(std::move(*event));
  return out;
}

TEST(Events, ReachAllWindowsOrTheWindowsOfOneLabel) {
  BridgeFixture f;
  auto main = f.windows->subscribe("main");
  auto overlay = f.windows->subscribe("recording_overlay");
  auto second_main = f.windows->subscribe("main");  // a second page in the same window

  EXPECT_EQ(f.pages->call_and_wait("emit_test_event", R"({"event": "everyone", "text": "a"})"), ReplyBody::success("null"));
  EXPECT_EQ(f.pages->call_and_wait("emit_test_event", R"({"event": "only-overlay", "text": "b", "label": "recording_overlay"})"),
            ReplyBody::success("null"));
  // A label that no window bears reaches nobody and is no error.
  EXPECT_EQ(f.pages->call_and_wait("emit_test_event", R"({"event": "nobody", "text": "c", "label": "review_overlay"})"),
            ReplyBody::success("null"));

  const DeliveredEvent everyone{"everyone", R"({"text":"a"})"};
  const DeliveredEvent only_overlay{"only-overlay", R"({"text":"b"})"};
  EXPECT_EQ(drain(main), std::vector<DeliveredEvent>{everyone});
  EXPECT_EQ(drain(second_main), std::vector<DeliveredEvent>{everyone});
  EXPECT_EQ(drain(overlay), (std::vector<DeliveredEvent>{everyone, only_overlay}));
}

TEST(Events, PagesThatWentAwayAreDroppedAndClosingEndsEverySubscription) {
  EventFanout windows;
  auto kept = windows.subscribe("main");
  { auto gone = windows.subscribe("main"); }
  ASSERT_TRUE(windows.emit_all(TestEventNames::make("tick"), "1").ok());
  EXPECT_EQ(windows.subscribers(), 1u);
  windows.close_all();
  EXPECT_EQ(kept.recv()->name, "tick");
  EXPECT_EQ(kept.recv(), std::nullopt);  // disconnected after the last event
}

TEST(TypedEvents, AreFoundByPayloadTypeAndSentToAllWindows) {
  BridgeFixture f;
  auto main = f.windows->subscribe("main");
  const EventRow rows[] = {typed_event_row<test_support::TestTick>(TestEventNames::make("test-tick"))};
  const TypedEvents events(rows);
  EXPECT_EQ(events.name_of<test_support::TestTick>().value(), "test-tick");
  EXPECT_FALSE(events.name_of<test_support::TestPoint>().ok());
  EXPECT_FALSE(events.emit(f.bridge->events(), test_support::TestPoint{}).ok());

  ASSERT_TRUE(events.emit(f.bridge->events(), test_support::TestTick{3}).ok());
  EXPECT_EQ(drain(main), (std::vector<DeliveredEvent>{{"test-tick", R"({"count":3})"}}));

  TypeRegistry types;
  auto described = events.describe(types);
  ASSERT_EQ(described.count("test-tick"), 1u);
  EXPECT_EQ(described["test-tick"], TypeDescription::named(Describe<test_support::TestTick>::identity()));
  EXPECT_NE(types.find("TestTick"), nullptr);
}

TEST(TypedEventsDeathTest, ANameRegisteredTwiceEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const EventRow twice[] = {typed_event_row<test_support::TestTick>(TestEventNames::make("test-tick")),
                            typed_event_row<test_support::TestPoint>(TestEventNames::make("test-tick"))};
  EXPECT_EXIT({ const TypedEvents events(twice); }, testing::ExitedWithCode(1),
              "Another event with name test-tick is already registered!");
}

}  // namespace
}  // namespace murmex::bridge
