// A transcription service double for model tests: records what is asked of
// it; a load succeeds unless told otherwise, and can be held until the test
// lets it finish.
#pragma once

#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "models/transcription_port.h"

namespace murmex::models::test_support {

class FakeTranscription final : public TranscriptionPort {
 public:
  bool try_begin_loading() override {
    std::lock_guard lock(mutex_);
    if (loading_) return false;
    loading_ = true;
    return true;
  }
  void release_loading_flag() override {
    std::lock_guard lock(mutex_);
    loading_ = false;
    ++releases;
  }
  std::optional<std::string> current_model_id() const override {
    std::lock_guard lock(mutex_);
    return loaded_;
  }
  Status load_model(const std::string& id) override {
    loads.push_back(id);
    if (entered) entered->set_value();
    if (hold) hold->wait();
    if (failure) return Error{*failure};
    std::lock_guard lock(mutex_);
    loaded_ = id;
    return {};
  }
  void unload_model() override {
    ++unloads;
    std::lock_guard lock(mutex_);
    loaded_.reset();
  }
  bool loading() const {
    std::lock_guard lock(mutex_);
    return loading_;
  }

  std::vector<std::string> loads;
  int unloads = 0;
  int releases = 0;
  std::optional<std::string> failure;
  std::shared_future<void>* hold = nullptr;
  std::promise<void>* entered = nullptr;

 private:
  mutable std::mutex mutex_;
  bool loading_ = false;
  std::optional<std::string> loaded_;
};

}  // namespace murmex::models::test_support
