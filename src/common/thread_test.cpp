#include "common/thread.h"

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "common/channel.h"
#include "common/log.h"
#include "common/testing/log_capture.h"

namespace murmex {
namespace {

TEST(OsThreadName, CutsToFifteenBytesOnACharacterBoundary) {
  struct Case {
    std::string name;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"murmex-usage", "murmex-usage"},
      {"exactly15bytes!", "exactly15bytes!"},
      {"murmex-field-injector", "murmex-field-in"},
      // "é" is two bytes at offsets 14-15: cutting at 15 would split it.
      {"murmex-abcdefgé-worker", "murmex-abcdefg"},
      // "€" is three bytes at offsets 13-15.
      {"murmex-abcdef€x", "murmex-abcdef"},
      // A four-byte character ending exactly at 15 stays whole.
      {"murmex-abcd\xF0\x9F\x8E\xA4-x", "murmex-abcd\xF0\x9F\x8E\xA4"},
      {std::string("nul\0after", 9), "nul"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os_thread_name(c.name), c.expected) << c.name;
    EXPECT_LE(os_thread_name(c.name).size(), 15u);
  }
}

// What the installed hook was handed on this thread (plain bytes: see
// thread.cpp on thread-local objects with destructors).
thread_local std::array<char, 16> hooked_name{};

TEST(SpawnNamed, ThreadSeesItsFullNameAndTheHookTheCutName) {
  set_os_thread_name_hook(
      [](const char* os_name) { std::strncpy(hooked_name.data(), os_name, hooked_name.size() - 1); });
  std::string seen_name;
  std::string os_name;
  auto thread = spawn_named("murmex-field-injector", [&] {
    seen_name = current_thread_name();
    os_name = hooked_name.data();
  });
  ASSERT_TRUE(thread.ok()) << thread.error();
  EXPECT_EQ(thread->name(), "murmex-field-injector");
  ASSERT_TRUE(thread->join().ok());
  set_os_thread_name_hook(nullptr);
  EXPECT_EQ(seen_name, "murmex-field-injector");
  EXPECT_EQ(os_name, "murmex-field-in");
  EXPECT_FALSE(thread->joinable());

  // Without a hook nothing is handed on; the full name is still kept.
  auto unhooked = spawn_named("murmex-usage", [&] {
    seen_name = current_thread_name();
    os_name = hooked_name.data();
  });
  ASSERT_TRUE(unhooked.ok());
  ASSERT_TRUE(unhooked->join().ok());
  EXPECT_EQ(seen_name, "murmex-usage");
  EXPECT_EQ(os_name, "");
}

TEST(SpawnNamed, NamesAreThreadLocal) {
  set_current_thread_name("test-main");
  std::string inner;
  auto thread = spawn_named("", [&] { inner = current_thread_name(); });
  ASSERT_TRUE(thread.ok());
  ASSERT_TRUE(thread->join().ok());
  EXPECT_EQ(inner, "");
  EXPECT_EQ(current_thread_name(), "test-main");
}

TEST(SpawnNamed, EscapingExceptionIsLoggedAndReportedByJoin) {
  struct Case {
    std::string name;
    std::function<void()> body;
    std::string text;
    std::string log;
  };
  const Case cases[] = {
      {"murmex-uia", [] { throw std::runtime_error("boom"); }, "boom", "thread 'murmex-uia' panicked: boom"},
      {"", [] { throw 42; }, "unknown exception", "thread '<unnamed>' panicked: unknown exception"},
  };
  for (const auto& c : cases) {
    log::ScopedCapture capture;
    auto thread = spawn_named(c.name, c.body);
    ASSERT_TRUE(thread.ok());
    auto joined = thread->join();
    ASSERT_FALSE(joined.ok());
    EXPECT_EQ(joined.error(), c.text);
    auto records = capture->find(c.log);
    ASSERT_EQ(records.size(), 1u) << c.log;
    EXPECT_EQ(records[0].level, log::Level::Error);
    EXPECT_EQ(records[0].target, "murmex::thread");
  }
}

// A dropped handle waits for its thread: after the scope the thread's work
// is done, with no join written out. Only detach() lets a thread outlive it.
TEST(SpawnNamed, DroppedHandleWaitsForItsThreadUnlessDetached) {
  for (bool detach : {false, true}) {
    SCOPED_TRACE(detach ? "detached" : "dropped");
    auto [done_tx, done_rx] = channel<std::string>();
    auto [gate_tx, gate_rx] = channel<int>();
    bool finished = false;  // written by the thread, read only after it ended
    {
      auto thread = spawn_named("dropped", [&finished, detach, gate = std::move(gate_rx), done = std::move(done_tx)]() mutable {
        (void)gate.recv();  // the gate's sender is gone before the handle is dropped
        if (!detach) finished = true;
        done.send(current_thread_name());
      });
      ASSERT_TRUE(thread.ok());
      if (detach) thread->detach();
      gate_tx = Sender<int>();
    }
    if (!detach) {
      EXPECT_TRUE(finished) << "the handle's drop did not wait for the thread";
    }
    EXPECT_EQ(done_rx.recv(), "dropped");
    // The thread's function (with its sender) is gone once it ends.
    EXPECT_EQ(done_rx.recv(), std::nullopt);
  }
}

// A handle dropped on its own thread (a worker that owns its handle) cannot
// wait for itself; the thread runs to its end.
TEST(SpawnNamed, HandleDroppedOnItsOwnThreadLetsItRunOut) {
  auto holder = std::make_shared<std::optional<Thread>>();
  auto [gate_tx, gate_rx] = channel<int>();
  auto [done_tx, done_rx] = channel<int>();
  auto thread = spawn_named("self-owned", [holder, gate = std::move(gate_rx), done = std::move(done_tx)]() mutable {
    (void)gate.recv();
    holder->reset();
    done.send(1);
  });
  ASSERT_TRUE(thread.ok());
  holder->emplace(std::move(thread).value());
  gate_tx.send(0);
  EXPECT_EQ(done_rx.recv(), 1);
}

TEST(SpawnNamed, MoveOnlyFunctionsAreAccepted) {
  auto value = std::make_unique<int>(7);
  int seen = 0;
  auto thread = spawn_named("move-only", [&seen, value = std::move(value)] { seen = *value; });
  ASSERT_TRUE(thread.ok());
  ASSERT_TRUE(thread->join().ok());
  EXPECT_EQ(seen, 7);
  EXPECT_FALSE(thread->join().ok());  // nothing left to join
}

}  // namespace
}  // namespace murmex
