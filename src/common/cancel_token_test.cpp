// Cancel tokens: copies share one state, children follow their parent but not
// the other way round, and cancelling is safe from many threads at once.
#include "common/cancel_token.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace murmex {
namespace {

TEST(CancelToken, CopiesShareAndChildrenFollow) {
  CancelToken token;
  CancelToken copy = token;
  CancelToken child = token.child();
  CancelToken grandchild = child.child();
  EXPECT_FALSE(copy.is_cancelled());
  { CancelToken dropped = token; }  // dropping a copy cancels nothing
  EXPECT_FALSE(token.is_cancelled());

  CancelToken other_child = token.child();
  other_child.cancel();
  EXPECT_TRUE(other_child.is_cancelled());
  EXPECT_FALSE(token.is_cancelled()) << "a child does not cancel its parent";

  copy.cancel();
  EXPECT_TRUE(token.is_cancelled());
  EXPECT_TRUE(child.is_cancelled());
  EXPECT_TRUE(grandchild.is_cancelled());
  EXPECT_TRUE(token.child().is_cancelled()) << "a child of a cancelled token starts cancelled";
  EXPECT_TRUE(copy.same_as(token));
  EXPECT_FALSE(child.same_as(token));
}

TEST(CancelToken, ConcurrentCancelAndChildren) {
  CancelToken token;
  std::vector<CancelToken> children(64);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = t * 16; i < (t + 1) * 16; ++i) children[i] = token.child();
    });
  }
  threads.emplace_back([&] { token.cancel(); });
  for (auto& thread : threads) thread.join();
  for (const auto& child : children) EXPECT_TRUE(child.is_cancelled());
}

}  // namespace
}  // namespace murmex
