#include "platform/preclaimed_instance.h"

#include <utility>

namespace murmex::platform {

Status DeferredEventLoop::post(std::function<void()> job) {
  std::shared_ptr<EventLoop> loop;
  {
    std::lock_guard lock(mutex_);
    if (!loop_) {
      waiting_.push_back(std::move(job));
      return {};
    }
    loop = loop_;
  }
  return loop->post(std::move(job));
}

Status DeferredEventLoop::bind(std::shared_ptr<EventLoop> loop) {
  // Under the lock, so that work posted meanwhile cannot overtake what waited.
  std::lock_guard lock(mutex_);
  loop_ = std::move(loop);
  Status passed;
  for (auto& job : waiting_) {
    if (auto posted = loop_->post(std::move(job)); !posted && passed) passed = std::move(posted);
  }
  waiting_.clear();
  return passed;
}

int DeferredEventLoop::run() {
  std::shared_ptr<EventLoop> loop;
  {
    std::lock_guard lock(mutex_);
    loop = loop_;
  }
  return loop ? loop->run() : 1;
}

void DeferredEventLoop::request_exit(int code) {
  std::shared_ptr<EventLoop> loop;
  {
    std::lock_guard lock(mutex_);
    loop = loop_;
  }
  if (loop) loop->request_exit(code);
}

Status DeferredEventLoop::send_log_line(std::string_view message, int level) {
  std::shared_ptr<EventLoop> loop;
  {
    std::lock_guard lock(mutex_);
    loop = loop_;
  }
  return loop ? loop->send_log_line(message, level) : Status{};
}

PreclaimedInstance::PreclaimedInstance(std::shared_ptr<SingleInstance> instance, const std::vector<std::string>& args,
                                       const std::filesystem::path& working_dir)
    : instance_(std::move(instance)),
      claimed_(instance_->claim(args, working_dir,
                                [launches = launches_](std::vector<std::string> argv, std::filesystem::path dir) {
                                  SecondLaunch callback;
                                  {
                                    std::lock_guard lock(launches->mutex);
                                    if (!launches->callback) {
                                      launches->waiting.emplace_back(std::move(argv), std::move(dir));
                                      return;
                                    }
                                    callback = launches->callback;
                                  }
                                  callback(std::move(argv), std::move(dir));
                                })) {}

Result<bool> PreclaimedInstance::claim(const std::vector<std::string>&, const std::filesystem::path&,
                                       SecondLaunch on_second_launch) {
  // The launch's own command line went with the claim made at start-up.
  if (!running()) return claimed_;
  // On the main thread, as the launches themselves: none can come in between.
  for (;;) {
    std::pair<std::vector<std::string>, std::filesystem::path> next;
    {
      std::lock_guard lock(launches_->mutex);
      if (launches_->callback) return make_error("this process has claimed the single instance already");
      if (launches_->waiting.empty()) {
        launches_->callback = std::move(on_second_launch);
        return true;
      }
      next = std::move(launches_->waiting.front());
      launches_->waiting.pop_front();
    }
    on_second_launch(std::move(next.first), std::move(next.second));
  }
}

}  // namespace murmex::platform
