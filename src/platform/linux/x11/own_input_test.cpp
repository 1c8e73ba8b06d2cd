#include "platform/linux/x11/own_input.h"

#include <gtest/gtest.h>

namespace murmex::platform::x11 {
namespace {

TEST(OwnInputLedger, EachListenerClaimsOurTransitionsInOrderOnce) {
  OwnInputLedger ledger;
  auto hotkeys = ledger.subscribe();
  auto hook = ledger.subscribe();
  ledger.note(38, true, true);
  ledger.note(38, false, true);
  ledger.note(55, true);
  ledger.note(55, false);

  // Another program's transition is not ours.
  EXPECT_EQ(hotkeys->claim(40, true), std::nullopt);
  // A listener that never saw the first key (it was not grabbed) claims the
  // later one; the earlier transitions are then behind it for good.
  EXPECT_EQ(hotkeys->claim(55, true), false);
  EXPECT_EQ(hotkeys->claim(38, false), std::nullopt);
  EXPECT_EQ(hotkeys->claim(55, false), false);
  EXPECT_EQ(hotkeys->claim(55, false), std::nullopt);

  // Every listener has its own view of the same transitions, and learns
  // which of them typed text.
  EXPECT_EQ(hook->claim(38, true), true);
  EXPECT_EQ(hook->claim(38, false), true);
  EXPECT_EQ(hook->claim(55, true), false);
  EXPECT_EQ(hook->claim(55, false), false);
  // A listener subscribed later does not see what was sent before it.
  auto late = ledger.subscribe();
  EXPECT_EQ(late->claim(38, true), std::nullopt);
}

}  // namespace
}  // namespace murmex::platform::x11
