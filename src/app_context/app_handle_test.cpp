// The handle hands every subsystem a complete platform bundle.
#include "app_context/app_handle.h"

#include <gtest/gtest.h>

namespace murmex {
namespace {

TEST(AppHandle, BundleWithNullMembersIsCompleted) {
  platform::Platform bundle;
  bundle.audio = nullptr;
  bundle.paths = nullptr;
  AppHandle app(std::move(bundle), std::make_shared<ManualClock>(), std::make_shared<StoreRegistry>());
  ASSERT_NE(app.platform().audio, nullptr);
  ASSERT_NE(app.platform().paths, nullptr);
  EXPECT_FALSE(app.platform().paths->app_data_dir("com.murmex.app").ok());
}

}  // namespace
}  // namespace murmex
