#include "platform/thread_naming.h"

#include <pthread.h>

#include <string>

#include <gtest/gtest.h>

#include "common/thread.h"

namespace murmex::platform {
namespace {

TEST(ThreadNaming, TheSystemSeesTheCutNameOnceInstalled) {
  install_thread_naming();
  std::string os_name;
  auto thread = spawn_named("murmex-field-injector", [&] {
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    os_name = buffer;
  });
  ASSERT_TRUE(thread.ok()) << thread.error();
  ASSERT_TRUE(thread->join().ok());
  set_os_thread_name_hook(nullptr);
  EXPECT_EQ(os_name, "murmex-field-in");
}

}  // namespace
}  // namespace murmex::platform
