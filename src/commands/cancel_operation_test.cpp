// Cancelling from a page goes the same way as the tray's cancel item, and
// replies null whatever state the dictation is in.
#include <gtest/gtest.h>

#include "commands/testing/pages.h"
#include "dictation/testing/dictation_app.h"

namespace murmex::commands {
namespace {

using test_support::err;
using test_support::ok;

TEST(CancelOperationCommand, CancelsThroughTheDictationServicesAndRepliesNull) {
  dictation::test_support::DictationApp t;
  test_support::Pages pages(*t.app);
  EXPECT_EQ(pages.call("cancel_operation"),
            err("state not managed for field `dictation` on command `cancel_operation`. You must call `.manage()` "
                "before using this command"));
  EXPECT_FALSE(t.journal->contains("cancel_recording"));

  t.app->state().manage(t.services);
  EXPECT_EQ(pages.call("cancel_operation"), ok("null"));
  EXPECT_TRUE(t.journal->contains("cancel_recording"));
  EXPECT_TRUE(t.journal->contains("tray:idle"));
  EXPECT_EQ(t.recording->generation, 1u);
  t.app->state().clear();
}

}  // namespace
}  // namespace murmex::commands
