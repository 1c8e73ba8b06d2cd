// The desktop start-up claims the single instance before it loads the
// desktop back end, so that a launch which only hands its command line over
// never loads the desktop's libraries. These two pieces let that early claim
// stand in for the shell's later one: the running instance's second launches
// wait for the main thread's loop (which the back end brings) and for the
// shell's callback.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/desktop_shell.h"

namespace murmex::platform {

// An event loop to hand out before the real one exists: work posted to it
// waits, in order, until bind() names the real loop, and goes there from then
// on. Only posting is forwarded; the program runs the real loop itself.
class DeferredEventLoop final : public EventLoop {
 public:
  Status post(std::function<void()> job) override;
  // Passes the waiting work on to `loop`, in the order it came.
  Status bind(std::shared_ptr<EventLoop> loop);
  int run() override;
  void request_exit(int code) override;
  Status send_log_line(std::string_view message, int level) override;

 private:
  std::mutex mutex_;
  std::shared_ptr<EventLoop> loop_;
  std::vector<std::function<void()>> waiting_;
};

// A single instance claimed at once, with the launch's own command line. Its
// claim() gives that outcome: true, and `on_second_launch` hears every later
// launch from then on (those that came earlier first, in order); false when
// the command line went to the running instance; or the error. Second
// launches reach it on `instance`'s main thread, as claim() is called.
class PreclaimedInstance final : public SingleInstance {
 public:
  PreclaimedInstance(std::shared_ptr<SingleInstance> instance, const std::vector<std::string>& args,
                     const std::filesystem::path& working_dir);

  // Whether this process is the running instance.
  bool running() const { return claimed_.ok() && *claimed_; }

  Result<bool> claim(const std::vector<std::string>& args, const std::filesystem::path& working_dir,
                     SecondLaunch on_second_launch) override;
  void release() override { instance_->release(); }
  Result<bool> resume() override { return instance_->resume(); }

 private:
  struct Launches {
    std::mutex mutex;
    SecondLaunch callback;
    std::deque<std::pair<std::vector<std::string>, std::filesystem::path>> waiting;
  };
  std::shared_ptr<Launches> launches_ = std::make_shared<Launches>();
  std::shared_ptr<SingleInstance> instance_;
  Result<bool> claimed_;
};

}  // namespace murmex::platform
