#include "platform/linux/x11/own_input.h"

#include <gtest/gtest.h>

namespace murmex::platform::x11 {
namespace {

TEST(OwnInputLedger, EachListenerClaimsOurTransitionsInOrderOnce) {
  OwnInputLedger ledger;
  auto hotkeys = ledger.subscribe();
  auto hook = ledger.subscribe();
  ledger.note(38, true);
  ledger.note(38, false);
  ledger.note(55, true);
  ledger.note(55, false);

  // Another program's transition is not ours.
  EXPECT_FALSE(hotkeys->claim(40, true));
  // A listener that never saw the first key (it was not grabbed) claims the
  // later one; the earlier transitions are then behind it for good.
  EXPECT_TRUE(hotkeys->claim(55, true));
  EXPECT_FALSE(hotkeys->claim(38, false));
  EXPECT_TRUE(hotkeys->claim(55, false));
  EXPECT_FALSE(hotkeys->claim(55, false));

  // Every listener has its own view of the same transitions.
  for (auto [code, down] : {std::pair{38u, true}, {38u, false}, {55u, true}, {55u, false}}) {
    EXPECT_TRUE(hook->claim(code, down)) << code << down;
  }
  // A listener subscribed later does not see what was sent before it.
  auto late = ledger.subscribe();
  EXPECT_FALSE(late->claim(38, true));
}

}  // namespace
}  // namespace murmex::platform::x11
