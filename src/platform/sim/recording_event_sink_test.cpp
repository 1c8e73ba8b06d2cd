// The recording event sink: keeps events with their targets, refuses on
// demand, and lets a test wait for events sent from another thread.
#include "platform/sim/recording_event_sink.h"

#include <thread>

#include <gtest/gtest.h>

namespace murmex::platform::sim {
namespace {

TEST(RecordingEventSink, KeepsEventsAndWaitsForThoseFromOtherThreads) {
  RecordingEventSink sink;
  std::thread sender([&] {
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(sink.emit_to("main", PageEvents::kMicTestLevel, "0.5").ok());
    EXPECT_TRUE(sink.emit_all(PageEvents::kSettingsChanged, "{\"a\":1}").ok());
  });
  EXPECT_TRUE(sink.wait_for("mic-test-level", 3));
  sender.join();
  EXPECT_EQ(sink.count("mic-test-level"), 3u);
  auto all = sink.named("settings-changed");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].target, EventTarget::all_windows());
  EXPECT_EQ(all[0].payload_json, "{\"a\":1}");
  EXPECT_EQ(sink.named("mic-test-level")[0].target, EventTarget::window("main"));
}

TEST(RecordingEventSink, FailsOnDemandButStillRecordsTheAttempt) {
  RecordingEventSink sink;
  sink.fail_with("window closed");
  auto sent = sink.emit_to("main", PageEvents::kMicTestEnded, "null");
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error(), "window closed");
  EXPECT_EQ(sink.count("mic-test-ended"), 1u);
  sink.stop_failing();
  EXPECT_TRUE(sink.emit_to("main", PageEvents::kMicTestEnded, "null").ok());
  sink.clear();
  EXPECT_TRUE(sink.events().empty());
}

}  // namespace
}  // namespace murmex::platform::sim
