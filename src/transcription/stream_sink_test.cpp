// The hand-off from the recorder to a live stream: forwarding only while a
// stream is active, copies that outlive the recorder's buffer, and a pushing
// side that never waits on the stream's worker.
#include "transcription/stream_sink.h"

#include <atomic>

#include <gtest/gtest.h>

#include "common/change_notice.h"
#include "common/testing/change_waiter.h"
#include "common/thread.h"

namespace murmex::transcription {
namespace {

std::vector<StreamAudio> drain(Receiver<StreamCommand>& receiver, RecvError* last_status = nullptr) {
  std::vector<StreamAudio> out;
  for (;;) {
    auto [audio, status] = receiver.try_recv();
    if (!audio) {
      if (last_status) *last_status = status;
      return out;
    }
    out.push_back(std::get<StreamAudio>(std::move(*audio)));
  }
}

TEST(StreamSink, ForwardsCopiesOnlyWhileActive) {
  StreamSink sink;
  auto [sender, receiver] = channel<StreamCommand>();
  std::vector<float> samples{0.1f, 0.2f, 0.3f};

  sink.push(samples, true);  // no live stream yet
  EXPECT_FALSE(sink.is_active());
  sink.activate(std::move(sender));
  EXPECT_TRUE(sink.is_active());
  sink.push(samples, false);
  sink.push(std::span<const float>(samples).first(1), true);
  samples.assign(3, 0.0f);  // the recorder reuses its buffer; what was sent must not change
  sink.deactivate();
  EXPECT_FALSE(sink.is_active());
  sink.push(samples, true);

  RecvError status = RecvError::Empty;
  const auto received = drain(receiver, &status);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].samples, (std::vector<float>{0.1f, 0.2f, 0.3f}));
  EXPECT_FALSE(received[0].speech);
  EXPECT_EQ(received[1].samples, (std::vector<float>{0.1f}));
  EXPECT_TRUE(received[1].speech);
  // Deactivating lets go of the stream's channel, so its worker sees the end.
  EXPECT_EQ(status, RecvError::Disconnected);
}

TEST(StreamSink, AStreamWorkerThatHasGoneIsNoError) {
  StreamSink sink;
  {
    auto [sender, receiver] = channel<StreamCommand>();
    sink.activate(std::move(sender));
  }
  const std::vector<float> samples(480, 0.5f);
  sink.push(samples, true);  // dropped quietly
  EXPECT_TRUE(sink.is_active());

  // A new stream takes over the same sink.
  auto [sender, receiver] = channel<StreamCommand>();
  sink.activate(std::move(sender));
  sink.push(samples, true);
  EXPECT_EQ(drain(receiver).size(), 1u);
}

TEST(StreamSink, PushingNeverWaitsAndNothingArrivesAfterDeactivation) {
  StreamSink sink;
  auto [sender, receiver] = channel<StreamCommand>();
  sink.activate(std::move(sender));

  // The recorder's worker pushes continuously; the stream's worker reads nothing meanwhile.
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> pushed{0};
  ChangeNotice pushes;
  test_support::ChangeWaiter waiter;
  waiter.watch(pushes);
  auto recorder = spawn_named("test-recorder", [&] {
    const std::vector<float> frame(480, 0.25f);
    while (!stop.load()) {
      sink.push(frame, true);
      pushed.fetch_add(1);
      pushes.notify();
    }
  });
  ASSERT_TRUE(recorder.ok()) << recorder.error();
  const bool before = waiter.wait_until([&] { return pushed.load() >= 1000; });
  sink.deactivate();
  const std::size_t after_deactivation = pushed.load();
  const bool after = before && waiter.wait_until([&] { return pushed.load() >= after_deactivation + 1000; });
  stop = true;
  ASSERT_TRUE(recorder->join().ok());
  ASSERT_TRUE(before && after);

  RecvError status = RecvError::Empty;
  const auto received = drain(receiver, &status);
  EXPECT_GE(received.size(), 1000u);
  // Pushes that were under way when deactivate() returned may have landed; none after.
  EXPECT_LE(received.size(), after_deactivation + 1);
  EXPECT_EQ(status, RecvError::Disconnected);
}

}  // namespace
}  // namespace murmex::transcription
