#include "app_context/managed_state.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/thread.h"

namespace murmex {
namespace {

struct Counter {
  int value = 0;
};

TEST(ManagedState, KeepsTheFirstValuePerTypeAndTellsTypesApart) {
  ManagedState state;
  EXPECT_EQ(state.get<Counter>(), nullptr);

  auto first = std::make_shared<Counter>(Counter{1});
  EXPECT_TRUE(state.manage(first));
  EXPECT_FALSE(state.manage(std::make_shared<Counter>(Counter{2})));
  EXPECT_EQ(state.get<Counter>(), first);

  // Another type, even one with the same layout, is a separate slot.
  EXPECT_EQ(state.get<std::string>(), nullptr);
  EXPECT_TRUE(state.manage(std::make_shared<std::string>("text")));
  EXPECT_EQ(*state.get<std::string>(), "text");
  EXPECT_EQ(state.get<Counter>()->value, 1);
}

// Holds the registry it is registered in, as services holding the handle do,
// and looks into it while being destroyed.
struct SelfHolder {
  explicit SelfHolder(std::shared_ptr<ManagedState> r) : registry(std::move(r)) {}
  std::shared_ptr<ManagedState> registry;
  ~SelfHolder() { EXPECT_EQ(registry->get<SelfHolder>(), nullptr); }
};

TEST(ManagedState, ClearingReleasesValuesThatHoldTheRegistry) {
  auto registry = std::make_shared<ManagedState>();
  std::weak_ptr<ManagedState> watched = registry;
  ASSERT_TRUE(registry->manage(std::make_shared<SelfHolder>(registry)));
  registry->clear();  // the destructor's lookup would deadlock under the lock
  registry.reset();
  EXPECT_TRUE(watched.expired());
}

TEST(ManagedState, LookupsRaceRegistrationSafely) {
  ManagedState state;
  std::vector<Thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.push_back(spawn_named("state-reader", [&state] {
      for (int n = 0; n < 2000; ++n) {
        if (auto value = state.get<Counter>()) {
          EXPECT_EQ(value->value, 7);
        }
      }
    }).value());
  }
  state.manage(std::make_shared<Counter>(Counter{7}));
  for (auto& reader : readers) ASSERT_TRUE(reader.join().ok());
  EXPECT_EQ(state.get<Counter>()->value, 7);
}

}  // namespace
}  // namespace murmex
