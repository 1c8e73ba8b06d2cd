#include "common/channel.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/thread.h"

namespace murmex {
namespace {

using namespace std::chrono_literals;

TEST(Channel, DeliversInOrderAndDrainsBeforeReportingDisconnected) {
  auto [tx, rx] = channel<int>();
  EXPECT_EQ(rx.try_recv(), std::make_pair(std::optional<int>(), RecvError::Empty));
  EXPECT_TRUE(tx.send(1));
  EXPECT_TRUE(tx.send(2));
  EXPECT_TRUE(tx.send(3));
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(rx.try_recv(), std::make_pair(std::optional<int>(2), RecvError::Empty));
  { auto gone = std::move(tx); }
  // Queued values still arrive after the last sender went.
  EXPECT_EQ(rx.recv_timeout(1h), std::make_pair(std::optional<int>(3), RecvError::Empty));
  EXPECT_EQ(rx.recv(), std::nullopt);
  EXPECT_EQ(rx.try_recv().second, RecvError::Disconnected);
  EXPECT_EQ(rx.recv_timeout(1h).second, RecvError::Disconnected);
}

TEST(Channel, DisconnectsOnlyWhenEverySenderCopyIsGone) {
  auto [tx, rx] = channel<int>();
  auto copy = tx;
  Sender<int> assigned;
  EXPECT_FALSE(assigned.send(0));  // a default sender belongs to no channel
  assigned = copy;
  { auto gone = std::move(tx); }
  { auto gone = std::move(copy); }
  EXPECT_EQ(rx.try_recv().second, RecvError::Empty);
  EXPECT_TRUE(assigned.send(7));
  assigned = Sender<int>();
  EXPECT_EQ(rx.recv(), 7);
  EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(Channel, RecvTimeoutReportsTimeoutWhileSendersLive) {
  auto [tx, rx] = channel<int>();
  EXPECT_EQ(rx.recv_timeout(1ms), std::make_pair(std::optional<int>(), RecvError::Timeout));
  EXPECT_TRUE(tx.connected());
}

TEST(Channel, SendFailsOnceTheReceiverIsGoneAndDropsQueuedValues) {
  auto [tx, rx] = channel<std::shared_ptr<int>>();
  auto value = std::make_shared<int>(1);
  EXPECT_TRUE(tx.send(value));
  EXPECT_EQ(value.use_count(), 2);
  { auto gone = std::move(rx); }
  EXPECT_EQ(value.use_count(), 1);  // the queued copy went with the receiver
  EXPECT_FALSE(tx.connected());
  EXPECT_FALSE(tx.send(value));
  EXPECT_EQ(value.use_count(), 1);
}

TEST(Channel, QueuedValueHoldingASenderOfItsOwnChannelDoesNotDeadlock) {
  // Dropping the receiver destroys queued values, whose senders then detach
  // from the same channel state.
  struct Holder {
    Sender<Holder> sender;
  };
  auto [tx, rx] = channel<Holder>();
  EXPECT_TRUE(tx.send(Holder{tx}));
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.send(Holder{tx}));
}

TEST(Channel, DefaultReceiverIsDisconnected) {
  Receiver<int> rx;
  EXPECT_FALSE(rx.valid());
  EXPECT_EQ(rx.recv(), std::nullopt);
  EXPECT_EQ(rx.try_recv().second, RecvError::Disconnected);
  EXPECT_EQ(rx.recv_timeout(1ms).second, RecvError::Disconnected);
}

TEST(Channel, ManyProducersEachDeliverEveryValueInTheirOwnOrder) {
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 500;
  auto [tx, rx] = channel<std::pair<int, int>>();
  std::vector<Thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    auto thread = spawn_named("producer", [p, tx = tx] {
      for (int i = 0; i < kPerProducer; ++i) tx.send({p, i});
    });
    ASSERT_TRUE(thread.ok());
    producers.push_back(std::move(thread).value());
  }
  { auto gone = std::move(tx); }
  std::vector<int> next(kProducers, 0);
  int total = 0;
  while (auto item = rx.recv()) {
    ASSERT_EQ(item->second, next[item->first]++);
    ++total;
  }
  EXPECT_EQ(total, kProducers * kPerProducer);
  for (auto& producer : producers) ASSERT_TRUE(producer.join().ok());
}

TEST(Channel, BlockedRecvWakesWhenTheLastSenderGoes) {
  auto [tx, rx] = channel<int>();
  auto [started_tx, started_rx] = oneshot<bool>();
  std::optional<int> received = 1;
  auto receiver = spawn_named("receiver", [&received, rx = std::move(rx), started_tx = std::move(started_tx)]() mutable {
    started_tx.send(true);
    received = rx.recv();
  });
  ASSERT_TRUE(receiver.ok());
  ASSERT_EQ(started_rx.recv(), true);
  { auto gone = std::move(tx); }
  ASSERT_TRUE(receiver->join().ok());
  EXPECT_EQ(received, std::nullopt);
}

TEST(Oneshot, DeliversOneReply) {
  auto [reply, receiver] = oneshot<std::string>();
  EXPECT_TRUE(reply.connected());
  EXPECT_EQ(receiver.try_recv().second, RecvError::Empty);
  EXPECT_EQ(receiver.recv_timeout(1ms).second, RecvError::Timeout);
  EXPECT_TRUE(reply.send("done"));
  EXPECT_FALSE(reply.send("again"));  // the sender is spent
  EXPECT_EQ(receiver.recv(), "done");
  EXPECT_EQ(receiver.try_recv().second, RecvError::Disconnected);  // taken once
}

TEST(Oneshot, SenderDroppedWithoutReplyDisconnects) {
  using Recv = std::function<RecvError(ReplyReceiver<int>&)>;
  const std::vector<std::pair<std::string, Recv>> readers = {
      // The non-blocking reader first, so a sender that fails to report its
      // drop fails the test instead of hanging it.
      {"try_recv", [](auto& r) { return r.try_recv().second; }},
      {"recv_timeout", [](auto& r) { return r.recv_timeout(1h).second; }},
      {"recv_timeout on a clock", [](auto& r) {
         ManualClock clock;
         return r.recv_timeout(clock, 1h).second;
       }},
      {"recv", [](auto& r) { return r.recv() ? RecvError::Empty : RecvError::Disconnected; }},
  };
  for (const auto& [name, read] : readers) {
    auto [reply, receiver] = oneshot<int>();
    { auto gone = std::move(reply); }
    ASSERT_EQ(read(receiver), RecvError::Disconnected) << name;
  }
}

TEST(Oneshot, SendFailsWhenTheReceiverIsGone) {
  auto [reply, receiver] = oneshot<std::shared_ptr<int>>();
  { auto gone = std::move(receiver); }
  EXPECT_FALSE(reply.connected());
  auto value = std::make_shared<int>(1);
  EXPECT_FALSE(reply.send(value));
  EXPECT_EQ(value.use_count(), 1);
}

TEST(Oneshot, ReplyFromAnotherThreadWakesTheWaiter) {
  auto [reply, receiver] = oneshot<int>();
  auto replier = spawn_named("replier", [reply = std::move(reply)]() mutable { reply.send(42); });
  ASSERT_TRUE(replier.ok());
  EXPECT_EQ(receiver.recv(), 42);
  ASSERT_TRUE(replier->join().ok());
}

TEST(Oneshot, SenderDroppedOnAnotherThreadWakesTheWaiter) {
  auto [reply, receiver] = oneshot<int>();
  auto dropper = spawn_named("dropper", [reply = std::move(reply)] {});
  ASSERT_TRUE(dropper.ok());
  EXPECT_EQ(receiver.recv_timeout(1h), std::make_pair(std::optional<int>(), RecvError::Disconnected));
  ASSERT_TRUE(dropper->join().ok());
}

TEST(Oneshot, ClockTimedWaitEndsOnlyWhenTheClockRunsOut) {
  ManualClock clock;
  using Outcome = std::pair<std::optional<int>, RecvError>;
  // Runs one clock-timed wait of 1 s on a thread of its own; `act` moves the
  // clock and replies (or not) once the wait has started.
  auto wait_while = [&](auto act) {
    auto [reply, receiver] = oneshot<int>();
    Outcome got;
    auto waiter = spawn_named("waiter", [&, receiver = std::move(receiver)]() mutable {
      got = receiver.recv_timeout(clock, 1s);
    });
    EXPECT_TRUE(waiter.ok());
    EXPECT_TRUE(clock.wait_for_timers(1));
    act(reply);
    EXPECT_TRUE(waiter->join().ok());
    return std::make_pair(got, std::move(reply));
  };
  // The reply comes before the limit: it is received and the timer is gone.
  EXPECT_EQ(wait_while([&](auto& reply) {
              clock.advance(999ms);
              reply.send(7);
            }).first,
            Outcome(7, RecvError::Empty));
  EXPECT_EQ(clock.pending_timers(), 0u);
  // No reply: the wait ends when the clock has moved the whole limit on, and
  // a late reply finds nobody.
  auto [timed_out, late] = wait_while([&](auto&) { clock.advance(1s); });
  EXPECT_EQ(timed_out.second, RecvError::Timeout);
  EXPECT_FALSE(late.send(8));
}

}  // namespace
}  // namespace murmex
