#include "platform/sim/sim_clipboard.h"

#include <algorithm>
#include <utility>

namespace murmex::platform::sim {
namespace {

const ClipboardContents::Format* text_format(const ClipboardContents& contents) {
  auto it = std::find_if(contents.formats.begin(), contents.formats.end(),
                         [](const auto& f) { return f.name == kClipboardTextFormat; });
  return it == contents.formats.end() ? nullptr : &*it;
}

}  // namespace

Status SimClipboard::wait_for_owner() {
  std::shared_ptr<Clock> clock;
  Clock::Duration delay;
  {
    std::lock_guard lock(mutex_);
    clock = clock_;
    delay = owner_delay_;
  }
  if (!clock || delay <= Clock::Duration::zero()) return {};
  clock->sleep_for(std::min(delay, kOwnerLimit));
  if (delay > kOwnerLimit) return Error{"the clipboard owner did not answer"};
  return {};
}

Result<std::string> SimClipboard::read_text() {
  if (auto waited = wait_for_owner(); !waited) return std::move(waited).take_error();
  std::lock_guard lock(mutex_);
  const auto* text = text_format(contents_);
  if (!text) return Error{"the clipboard holds no text"};
  return text->bytes;
}

Status SimClipboard::write_text(std::string_view text) {
  std::lock_guard lock(mutex_);
  ++writes_;
  if (fail_writes_) return Error{"the clipboard is in use by another program"};
  contents_ = clipboard_text(text);
  changes_.notify();
  return {};
}

Result<ClipboardContents> SimClipboard::snapshot() {
  if (auto waited = wait_for_owner(); !waited) return std::move(waited).take_error();
  std::lock_guard lock(mutex_);
  return contents_;
}

Status SimClipboard::restore(const ClipboardContents& contents) {
  std::lock_guard lock(mutex_);
  ++writes_;
  if (fail_writes_) return Error{"the clipboard is in use by another program"};
  contents_ = contents;
  changes_.notify();
  return {};
}

std::optional<std::string> SimClipboard::peek() const {
  std::lock_guard lock(mutex_);
  const auto* text = text_format(contents_);
  return text ? std::optional<std::string>(text->bytes) : std::nullopt;
}

ClipboardContents SimClipboard::contents() const {
  std::lock_guard lock(mutex_);
  return contents_;
}

void SimClipboard::set_text(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  contents_ = text ? clipboard_text(*text) : ClipboardContents{};
}

void SimClipboard::set_contents(ClipboardContents contents) {
  std::lock_guard lock(mutex_);
  contents_ = std::move(contents);
}

void SimClipboard::fail_writes(bool fail) {
  std::lock_guard lock(mutex_);
  fail_writes_ = fail;
}

int SimClipboard::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

void SimClipboard::set_owner_delay(std::shared_ptr<Clock> clock, Clock::Duration delay) {
  std::lock_guard lock(mutex_);
  clock_ = std::move(clock);
  owner_delay_ = delay;
}

}  // namespace murmex::platform::sim
