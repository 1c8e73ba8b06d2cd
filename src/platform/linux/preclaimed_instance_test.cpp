#include "platform/preclaimed_instance.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include "platform/linux/single_instance_posix.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_shell.h"

namespace murmex::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

// A runtime folder short enough for a socket name, and a main thread played by the test.
class PreclaimedInstanceTest : public ::testing::Test {
 protected:
  PreclaimedInstanceTest() {
    char name[] = "/tmp/mxpc.XXXXXX";
    runtime_ = ::mkdtemp(name) ? fs::path(name) : fs::path();
    EXPECT_FALSE(runtime_.empty());
    env_->set_env({{"XDG_RUNTIME_DIR", runtime_.string()}});
  }
  ~PreclaimedInstanceTest() override {
    std::error_code ignored;
    fs::remove_all(runtime_, ignored);
  }

  std::shared_ptr<SocketSingleInstance> socket_instance(std::shared_ptr<EventLoop> loop) const {
    return std::make_shared<SocketSingleInstance>("com.example.early", env_, std::move(loop));
  }
  // A later launch with `arg`; whether it handed its command line over.
  bool later_launch(const std::string& arg) const {
    auto claimed = socket_instance(shell_)->claim({"/opt/prog", arg}, "/", [](auto, auto) { ADD_FAILURE(); });
    return claimed.ok() && !*claimed;
  }
  SingleInstance::SecondLaunch recorder() {
    return [this](std::vector<std::string> args, fs::path) { heard_.push_back(args.back()); };
  }

  fs::path runtime_;
  std::shared_ptr<sim::SimDesktop> env_ = std::make_shared<sim::SimDesktop>();
  std::shared_ptr<sim::SimDesktopShell> shell_ = std::make_shared<sim::SimDesktopShell>();
  std::vector<std::string> heard_;
};

// Launches that come while the back end starts wait for its loop, then for
// the shell's claim, and reach the shell in the order they came; later ones
// reach it as they come.
TEST_F(PreclaimedInstanceTest, EarlyLaunchesWaitForTheLoopAndTheClaimInOrder) {
  auto deferred = std::make_shared<DeferredEventLoop>();
  PreclaimedInstance instance(socket_instance(deferred), {"/opt/prog"}, "/");
  ASSERT_TRUE(instance.running());
  ASSERT_TRUE(later_launch("--first"));
  ASSERT_TRUE(later_launch("--second"));
  EXPECT_EQ(shell_->run_posted(), 0u) << "nothing reaches a loop before there is one";

  ASSERT_TRUE(deferred->bind(shell_));
  EXPECT_EQ(shell_->run_posted(), 2u);
  EXPECT_TRUE(heard_.empty()) << "nothing reaches the shell before its claim";

  auto claimed = instance.claim({"/opt/prog"}, "/", recorder());
  ASSERT_TRUE(claimed.ok()) << claimed.error();
  EXPECT_TRUE(*claimed);
  EXPECT_EQ(heard_, (std::vector<std::string>{"--first", "--second"}));

  ASSERT_TRUE(later_launch("--third"));
  EXPECT_EQ(shell_->run_posted(), 1u);
  EXPECT_EQ(heard_, (std::vector<std::string>{"--first", "--second", "--third"}));
  EXPECT_FALSE(instance.claim({"/opt/prog"}, "/", recorder()).ok()) << "a process claims once";
}

// While another instance runs, the launch's own command line goes to it at
// once, and the shell's claim then says so without taking anything.
TEST_F(PreclaimedInstanceTest, ALaunchWhileAnotherRunsHandsOverAtOnce) {
  auto running = socket_instance(shell_);
  ASSERT_TRUE(running->claim({"/opt/prog"}, "/", recorder()).ok());

  PreclaimedInstance instance(socket_instance(std::make_shared<DeferredEventLoop>()),
                              {"/opt/prog", "--toggle-transcription"}, "/home/u");
  EXPECT_FALSE(instance.running());
  EXPECT_EQ(shell_->run_posted(), 1u);
  EXPECT_EQ(heard_, (std::vector<std::string>{"--toggle-transcription"}));

  auto claimed = instance.claim({"/opt/prog", "--toggle-transcription"}, "/home/u", [](auto, auto) { ADD_FAILURE(); });
  ASSERT_TRUE(claimed.ok()) << claimed.error();
  EXPECT_FALSE(*claimed);
  EXPECT_EQ(shell_->run_posted(), 0u) << "the command line is handed over once";
}

}  // namespace
}  // namespace murmex::platform::linux_desktop
