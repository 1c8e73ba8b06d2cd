// A clipboard for tests: holds text, other formats, or nothing; fails on
// demand; and its owner can be slow to hand over what it holds.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/clock.h"
#include "common/change_notice.h"
#include "platform/clipboard.h"

namespace murmex::platform::sim {

class SimClipboard final : public Clipboard {
 public:
  // How long a read waits for an owner that renders on demand before giving
  // up, as the system gives up on an owner that does not answer.
  static constexpr Clock::Duration kOwnerLimit = std::chrono::seconds(30);

  Result<std::string> read_text() override;
  Status write_text(std::string_view text) override;
  Result<ClipboardContents> snapshot() override;
  Status restore(const ClipboardContents& contents) override;

  // What it holds (none: no text), without counting as a read.
  std::optional<std::string> peek() const;
  ClipboardContents contents() const;
  void set_text(std::optional<std::string> text);
  void set_contents(ClipboardContents contents);
  void fail_writes(bool fail);
  int writes() const;
  // Told after every write and restore of the program's.
  ChangeNotice& changes() { return changes_; }
  // Each later read (of the text or of everything) waits `delay` on `clock`
  // for the owner; past kOwnerLimit the read fails. Zero: answered at once.
  void set_owner_delay(std::shared_ptr<Clock> clock, Clock::Duration delay);

 private:
  Status wait_for_owner();

  mutable std::mutex mutex_;
  ClipboardContents contents_;
  bool fail_writes_ = false;
  int writes_ = 0;
  std::shared_ptr<Clock> clock_;
  Clock::Duration owner_delay_{0};
  ChangeNotice changes_;
};

}  // namespace murmex::platform::sim
