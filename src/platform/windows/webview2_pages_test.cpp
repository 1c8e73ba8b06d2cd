// The WebView2 engine where its runtime is missing (wine has none): the
// program's windows cannot be made, and the error says why.
#include "platform/windows/webview2_pages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/sim/sim_registry.h"

namespace murmex::platform::windows {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(WindowsWebViews, WithoutTheRuntimeAWindowIsRefusedWithAnErrorNamingIt) {
  if (webview2_runtime_version()) GTEST_SKIP() << "the WebView2 runtime is installed here";
  // The loader beside the program is found and asked; the runtime is what is missing.
  EXPECT_THAT(webview2_runtime_version().error(), HasSubstr("WebView2 Runtime"));
  EXPECT_THAT(webview2_runtime_version().error(), Not(HasSubstr("WebView2Loader.dll")));

  auto main = MainThread::create();
  ASSERT_TRUE(main) << main.error();
  auto pages = WebView2Pages::create(*main, {});
  auto windows = Win32Windows::create(*main, std::make_shared<sim::SimRegistry>(), pages->factory());
  ASSERT_TRUE(windows) << windows.error();
  WindowOptions options;
  options.label = "main";
  options.page = "index.html";
  options.inner_size = {320, 200};
  options.visible = false;
  auto made = (*windows)->create_window(options);
  ASSERT_FALSE(made);
  EXPECT_THAT(made.error(), HasSubstr("the page of window \"main\" did not load"));
  EXPECT_THAT(made.error(), HasSubstr("WebView2 Runtime"));
  EXPECT_FALSE((*windows)->has_window("main"));
}

}  // namespace
}  // namespace murmex::platform::windows
