// A clipboard for tests: holds text, or nothing, and fails on demand.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/clipboard.h"

namespace murmex::platform::sim {

class SimClipboard final : public Clipboard {
 public:
  Result<std::string> read_text() override;
  Status write_text(std::string_view text) override;

  // What it holds (none: no text), without counting as a read.
  std::optional<std::string> peek() const;
  void set_text(std::optional<std::string> text);
  void fail_writes(bool fail);
  int writes() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> text_;
  bool fail_writes_ = false;
  int writes_ = 0;
};

}  // namespace murmex::platform::sim
