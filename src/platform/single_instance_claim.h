// The rules of the single-instance claim every system's instance keeps: a
// process claims once; `release` stops answering later launches (for a
// restart) and `resume` takes the claim back with the callback it had. A
// system's instance says only how it listens and how it hands a launch over.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/desktop_shell.h"

namespace murmex::platform {

class SingleInstanceClaim : public SingleInstance {
 public:
  Result<bool> claim(const std::vector<std::string>& args, const std::filesystem::path& working_dir,
                     SecondLaunch on_second_launch) final;
  void release() final;
  Result<bool> resume() final;

 protected:
  // Under the claim's lock: listens, passing later launches to `second_launch()`
  // (true), or hands `args` to the running instance (false; nothing is handed
  // when null, as when a released claim is taken back).
  virtual Result<bool> take_claim(const std::vector<std::string>* args, const std::filesystem::path& working_dir) = 0;
  virtual bool listening() const = 0;
  virtual void stop_listening() = 0;
  // Set before the listener starts and kept while it runs.
  const SecondLaunch& second_launch() const { return callback_; }

 private:
  std::mutex mutex_;
  bool claimed_ = false;
  bool released_ = false;
  SecondLaunch callback_;
};

}  // namespace murmex::platform
