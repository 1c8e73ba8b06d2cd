// The numbering of a page channel's messages and its end marker, as every
// road (the desktop's web views, the loopback host, the simulated desktop)
// receives them from the shared part of the relay.
#include "platform/page_relay.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "common/thread.h"
#include "platform/sim/sim_window_control.h"

namespace murmex::platform {
namespace {

sim::SimPageRelay::Relayed channel_frame(std::uint64_t channel, std::string_view window, std::string payload) {
  return {channel_event(channel), EventTarget::window(std::string(window)), std::move(payload)};
}

TEST(PageChannels, EachChannelOfEachWindowIsNumberedFromZeroAndEndsAfterItsLastMessage) {
  sim::SimPageRelay relay;
  ASSERT_TRUE(relay.send_to_channel("main", 3, R"({"event":"Started","data":{"contentLength":10}})"));
  ASSERT_TRUE(relay.send_to_channel("main", 4, "null"));
  ASSERT_TRUE(relay.send_to_channel("review_overlay", 3, "[1]"));
  ASSERT_TRUE(relay.send_to_channel("main", 3, R"("text")"));
  ASSERT_TRUE(relay.end_channel("main", 3));
  ASSERT_TRUE(relay.end_channel("main", 9));  // ended before any message
  // A channel that ended is forgotten: the same number counts afresh.
  ASSERT_TRUE(relay.send_to_channel("main", 3, "1"));

  const std::vector<sim::SimPageRelay::Relayed> expected = {
      channel_frame(3, "main", R"({"index":0,"message":{"event":"Started","data":{"contentLength":10}}})"),
      channel_frame(4, "main", R"({"index":0,"message":null})"),
      channel_frame(3, "review_overlay", R"({"index":0,"message":[1]})"),
      channel_frame(3, "main", R"({"index":1,"message":"text"})"),
      channel_frame(3, "main", R"({"index":2,"end":true})"),
      channel_frame(9, "main", R"({"index":0,"end":true})"),
      channel_frame(3, "main", R"({"index":0,"message":1})"),
  };
  EXPECT_EQ(relay.relayed(), expected);
}

// Commands send from the threads they run on; the road is handed each
// channel's messages in index order, so a road that keeps its order needs no
// sorting on the page.
TEST(PageChannels, MessagesSentFromManyThreadsReachTheRoadInIndexOrder) {
  sim::SimPageRelay relay;
  constexpr int kThreads = 4;
  constexpr int kEach = 200;
  std::vector<Thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    auto sender = spawn_named("test-channel-" + std::to_string(t), [&relay, t] {
      for (int i = 0; i < kEach; ++i) (void)relay.send_to_channel("main", 1, std::to_string(t));
    });
    ASSERT_TRUE(sender);
    senders.push_back(std::move(*sender));
  }
  for (auto& sender : senders) ASSERT_TRUE(sender.join());

  const auto relayed = relay.relayed();
  ASSERT_EQ(relayed.size(), std::size_t{kThreads * kEach});
  std::vector<int> per_thread(kThreads, 0);
  for (std::size_t i = 0; i < relayed.size(); ++i) {
    std::uint64_t index = 0;
    int thread = -1;
    ASSERT_EQ(std::sscanf(relayed[i].payload.c_str(), R"({"index":%)" SCNu64 R"(,"message":%d})", &index, &thread), 2)
        << relayed[i].payload;
    EXPECT_EQ(index, i);
    ASSERT_GE(thread, 0);
    ASSERT_LT(thread, kThreads);
    ++per_thread[thread];
  }
  EXPECT_EQ(per_thread, std::vector<int>(kThreads, kEach));
}

}  // namespace
}  // namespace murmex::platform
