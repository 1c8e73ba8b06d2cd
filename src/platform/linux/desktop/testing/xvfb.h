// A private X server for the desktop tests: Xvfb picks a free display number
// itself and writes it to a pipe once it accepts clients, so readiness is
// known without polling or sleeping.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <sys/types.h>

#include "common/result.h"

namespace murmex::test_support {

class XvfbServer {
 public:
  // Where Xvfb is installed; none when it is not.
  static std::optional<std::string> program();
  // Starts the server and waits up to `limit` for it to be ready.
  static Result<XvfbServer> start(std::chrono::milliseconds limit = std::chrono::seconds(20));
  XvfbServer(XvfbServer&& other) noexcept;
  XvfbServer& operator=(XvfbServer&&) = delete;
  XvfbServer(const XvfbServer&) = delete;
  ~XvfbServer();

  // ":N", for DISPLAY.
  const std::string& display() const { return display_; }

 private:
  XvfbServer(pid_t pid, std::string display) : pid_(pid), display_(std::move(display)) {}
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace murmex::test_support
