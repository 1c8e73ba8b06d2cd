#include "platform/sim/sim_clipboard.h"

namespace murmex::platform::sim {

Result<std::string> SimClipboard::read_text() {
  std::lock_guard lock(mutex_);
  if (!text_) return Error{"the clipboard holds no text"};
  return *text_;
}

Status SimClipboard::write_text(std::string_view text) {
  std::lock_guard lock(mutex_);
  ++writes_;
  if (fail_writes_) return Error{"the clipboard is in use by another program"};
  text_ = std::string(text);
  return {};
}

std::optional<std::string> SimClipboard::peek() const {
  std::lock_guard lock(mutex_);
  return text_;
}

void SimClipboard::set_text(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  text_ = std::move(text);
}

void SimClipboard::fail_writes(bool fail) {
  std::lock_guard lock(mutex_);
  fail_writes_ = fail;
}

int SimClipboard::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

}  // namespace murmex::platform::sim
