#include "platform/linux/x11/own_input.h"

#include <gtest/gtest.h>

namespace murmex::platform::x11 {
namespace {

TEST(OwnInputLedger, EachListenerClaimsOurTransitionsInOrderOnce) {
  OwnInputLedger ledger;
  auto hotkeys = ledger.subscribe();
  auto hook = ledger.subscribe();
  ledger.note(38, true, OwnKey::Text);
  ledger.note(38, false, OwnKey::Text);
  ledger.note(55, true);
  ledger.note(55, false);
  ledger.note(37, false, OwnKey::HeldModifier);

  // Another program's transition is not ours.
  EXPECT_EQ(hotkeys->claim(40, true), std::nullopt);
  // A listener that never saw the first key (it was not grabbed) claims the
  // later one; the earlier transitions are then behind it for good.
  EXPECT_EQ(hotkeys->claim(55, true), OwnKey::Key);
  EXPECT_EQ(hotkeys->claim(38, false), std::nullopt);
  EXPECT_EQ(hotkeys->claim(55, false), OwnKey::Key);
  EXPECT_EQ(hotkeys->claim(55, false), std::nullopt);

  // Every listener has its own view of the same transitions, and learns
  // what each was sent for.
  EXPECT_EQ(hook->claim(38, true), OwnKey::Text);
  EXPECT_EQ(hook->claim(38, false), OwnKey::Text);
  EXPECT_EQ(hook->claim(55, true), OwnKey::Key);
  EXPECT_EQ(hook->claim(55, false), OwnKey::Key);
  EXPECT_EQ(hook->claim(37, false), OwnKey::HeldModifier);
  // A user's press of a key we then let go of and press again for the user
  // is the user's: our release of it comes first.
  auto raw = ledger.subscribe();
  ledger.note(37, false, OwnKey::HeldModifier);
  ledger.note(37, true, OwnKey::HeldModifier);
  EXPECT_EQ(raw->claim(37, true), std::nullopt);
  EXPECT_EQ(raw->claim(37, false), OwnKey::HeldModifier);
  EXPECT_EQ(raw->claim(37, true), OwnKey::HeldModifier);
  // A listener subscribed later does not see what was sent before it.
  auto late = ledger.subscribe();
  EXPECT_EQ(late->claim(38, true), std::nullopt);
}

}  // namespace
}  // namespace murmex::platform::x11
