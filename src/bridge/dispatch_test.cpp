// Dispatch by exact name, and exactly one reply per call whatever the
// command does: replies, fails, throws, or never gets to run.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "bridge/bridge.h"
#include "bridge/testing/bridge_fixture.h"
#include "bridge/testing/test_commands.h"

namespace murmex::bridge {
namespace {

using namespace std::chrono_literals;
using test_support::BridgeFixture;

PageCall page_call(std::string name, std::string_view args, std::string window = "main") {
  return PageCall{std::move(name), Arguments::parse(args).value(), {window, window}, PageOrigin::own_page()};
}

TEST(Dispatch, MatchesOnlyTheExactNameAndRunsNothingOtherwise) {
  BridgeFixture f;
  auto counter = std::make_shared<test_support::TestCounter>();
  f.app->state().manage(counter);
  for (std::string name : {"Bump_counter", "bump_counter ", " bump_counter", "bump_counte", "bump_counterr", "", "BUMP_COUNTER",
                           "bump-counter"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(f.pages->call_and_wait(name, R"({"by": 1})"), ReplyBody::failure("Command " + name + " not found"));
  }
  EXPECT_EQ(counter->value, 0u);
  EXPECT_EQ(f.pages->call_and_wait("bump_counter", R"({"by": 1})"), ReplyBody::success("1"));
}

// A second service, so a command needs two of them.
struct TallyService {
  std::uint64_t value = 0;
};
std::uint64_t add_tally(State<test_support::TestCounter> counter, State<TallyService> tally) {
  return counter->value + tally->value;
}
const CommandRow kTwoServices[] = {command<"add_tally", Sync, &add_tally, "counter", "tally">()};

TEST(Dispatch, TheStartUpCheckNamesTheFirstCommandWhoseServiceIsMissing) {
  const auto text = [](std::string_view key, std::string_view command) {
    return "state not managed for field `" + std::string(key) + "` on command `" + std::string(command) +
           "`. You must call `.manage()` before using this command";
  };
  ManagedState state;
  const auto& table = test_support::test_command_table();
  auto missing = table.check_states(state);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), text("counter", "bump_counter"));
  state.manage(std::make_shared<test_support::TestCounter>());
  EXPECT_TRUE(table.check_states(state).ok());

  // Every service of a command is looked for, not only its first.
  const auto two = CommandTable::build(kTwoServices).value();
  missing = two.check_states(state);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), text("tally", "add_tally"));
  state.manage(std::make_shared<TallyService>());
  EXPECT_TRUE(two.check_states(state).ok());
}

TEST(Dispatch, ReturnsFalseAndLeavesTheReplyToTheCallerForUnknownNames) {
  BridgeFixture f;
  BridgeFixture::Counted counted;
  CommandInvocation invocation{"no_such_command", Arguments(), {"main", "main"}, f.app, f.runtime.get(), {},
                               counted.handle("no_such_command")};
  EXPECT_FALSE(test_support::test_command_table().dispatch_command(std::move(invocation)));
  EXPECT_TRUE(invocation.reply.pending());
  EXPECT_EQ(*counted.count, 0);
}

TEST(Dispatch, EveryCallIsAnsweredExactlyOnce) {
  struct Case {
    std::string name;
    std::string args;
    ReplyBody reply;
  };
  const Case cases[] = {
      {"echo_text", R"({"text": "hi"})", ReplyBody::success(R"("hi")")},
      {"divide", R"({"dividend": 1, "divisor": 0})", ReplyBody::failure("division by zero")},
      {"divide", R"({})", ReplyBody::failure("invalid args `dividend` for command `divide`: command divide missing required key dividend")},
      {"do_nothing", R"({"ignored": 1})", ReplyBody::success("null")},
      {"throw_now", R"({})", ReplyBody::failure("command throw_now failed: boom")},
      {"delayed_echo", R"({"text": "later", "delayMs": 0})", ReplyBody::success(R"("later")")},
      {"delayed_echo", R"({"text": 1, "delayMs": 0})",
       ReplyBody::failure(R"(invalid args `text` for command `delayed_echo`: invalid type: integer `1`, expected a string)")},
      {"throw_later", R"({})", ReplyBody::failure("command throw_later failed: boom")},
      {"where_am_i", R"({})", ReplyBody::success(R"("review_overlay")")},
  };
  BridgeFixture f;
  std::vector<BridgeFixture::Counted> replies(std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i)
    f.bridge->invoke(page_call(cases[i].name, cases[i].args, "review_overlay"), replies[i].handle(cases[i].name));
  // Once the runtime has finished every task, no answer can still be on its way.
  f.runtime->shutdown();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name + " " + cases[i].args);
    EXPECT_EQ(*replies[i].count, 1);
    EXPECT_EQ(*replies[i].receiver.recv(), cases[i].reply);
  }
}

TEST(Dispatch, AnAsynchronousCommandWhoseTaskNeverRunsStillAnswers) {
  BridgeFixture f;
  f.runtime->shutdown();  // refuses every new task
  BridgeFixture::Counted counted;
  f.bridge->invoke(page_call("delayed_echo", R"({"text": "x", "delayMs": 0})"), counted.handle("delayed_echo"));
  EXPECT_EQ(*counted.receiver.recv(), ReplyBody::failure("command delayed_echo ended without a reply"));
  EXPECT_EQ(*counted.count, 1);
}

TEST(Dispatch, AsynchronousArgumentErrorsComeFromTheTask) {
  BridgeFixture f;
  std::thread::id replied_on;
  auto [sender, receiver] = oneshot<ReplyBody>();
  auto shared_sender = std::make_shared<ReplySender<ReplyBody>>(std::move(sender));
  CommandInvocation invocation{"delayed_echo", Arguments(), {"main", "main"}, f.app, f.runtime.get(), {},
                               ReplyHandle("delayed_echo", [&replied_on, shared_sender](ReplyBody body) {
                                 replied_on = std::this_thread::get_id();
                                 shared_sender->send(std::move(body));
                               })};
  EXPECT_TRUE(test_support::test_command_table().dispatch_command(std::move(invocation)));
  EXPECT_EQ(receiver.recv()->text,
            "invalid args `text` for command `delayed_echo`: command delayed_echo missing required key text");
  EXPECT_NE(replied_on, std::this_thread::get_id());
}

TEST(Dispatch, AsynchronousRepliesComeInTheOrderTheyFinish) {
  BridgeFixture f;
  auto slow = f.pages->call("delayed_echo", R"({"text": "slow", "delayMs": 200})");
  auto fast = f.pages->call("delayed_echo", R"({"text": "fast", "delayMs": 100})");
  ASSERT_TRUE(f.clock->wait_for_sleepers(2));
  f.clock->advance(100ms);
  EXPECT_EQ(*fast.recv(), ReplyBody::success(R"("fast")"));
  EXPECT_EQ(slow.try_recv().second, RecvError::Empty);
  f.clock->advance(100ms);
  EXPECT_EQ(*slow.recv(), ReplyBody::success(R"("slow")"));
}

TEST(ReplyHandle, AnswersOnceAndADroppedHandleAnswersWithAnError) {
  std::vector<ReplyBody> got;
  {
    ReplyHandle handle("some_command", [&got](ReplyBody body) { got.push_back(std::move(body)); });
    EXPECT_TRUE(handle.ok("1"));
    EXPECT_FALSE(handle.error("second"));
  }
  {
    ReplyHandle dropped("some_command", [&got](ReplyBody body) { got.push_back(std::move(body)); });
    ReplyHandle moved = std::move(dropped);  // the answer moves with the handle, once
  }
  {
    ReplyHandle first("first", [&got](ReplyBody body) { got.push_back(std::move(body)); });
    ReplyHandle second("second", [&got](ReplyBody body) { got.push_back(std::move(body)); });
    first = std::move(second);  // the overwritten handle answers for its call
  }
  const std::vector<ReplyBody> expected = {ReplyBody::success("1"),
                                           ReplyBody::failure("command some_command ended without a reply"),
                                           ReplyBody::failure("command first ended without a reply"),
                                           ReplyBody::failure("command second ended without a reply")};
  EXPECT_EQ(got, expected);
}

TEST(CommandTable, RefusesRepeatedAndEmptyNames) {
  static const CommandRow repeated[] = {test_support::test_command_rows()[0], test_support::test_command_rows()[1],
                                        test_support::test_command_rows()[0]};
  auto built = CommandTable::build(repeated);
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error(), "command echo_text is in the command table twice");

  static const CommandRow unnamed[] = {CommandRow{"", Sync, {}, nullptr, nullptr}};
  EXPECT_FALSE(CommandTable::build(unnamed).ok());
}

}  // namespace
}  // namespace murmex::bridge
