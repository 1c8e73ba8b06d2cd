#include "common/testing/log_capture.h"

#include <algorithm>

namespace murmex::log {

void CaptureOutput::write(const Record& record) {
  {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
  }
  written_.notify_all();
}

std::vector<Record> CaptureOutput::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::vector<Record> CaptureOutput::find(std::string_view message) const {
  std::lock_guard lock(mutex_);
  std::vector<Record> out;
  std::copy_if(records_.begin(), records_.end(), std::back_inserter(out),
               [&](const Record& r) { return r.message == message; });
  return out;
}

std::vector<Record> CaptureOutput::starting_with(std::string_view prefix) const {
  std::lock_guard lock(mutex_);
  std::vector<Record> out;
  std::copy_if(records_.begin(), records_.end(), std::back_inserter(out),
               [&](const Record& r) { return r.message.starts_with(prefix); });
  return out;
}

bool CaptureOutput::wait_for(std::string_view message, std::size_t n, std::chrono::nanoseconds limit) const {
  std::unique_lock lock(mutex_);
  return written_.wait_for(lock, limit, [&] {
    return static_cast<std::size_t>(std::count_if(records_.begin(), records_.end(),
                                                  [&](const Record& r) { return r.message == message; })) >= n;
  });
}

void CaptureOutput::clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

ScopedCapture::ScopedCapture(Level max_level) : capture_(std::make_shared<CaptureOutput>(max_level)) {
  add_output(capture_);
}

ScopedCapture::~ScopedCapture() { remove_output(capture_); }

}  // namespace murmex::log
