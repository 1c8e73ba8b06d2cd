// What the X11 service tests need of a display of their own: a private Xvfb
// per test suite (skipped with "skipped: no X server" where Xvfb is not
// installed), and a plain Xlib client standing for the user and the other
// programs on the desktop: it presses keys through XTEST, makes and focuses
// windows, and collects the text its window receives.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/clipboard.h"
#include "platform/linux/desktop/testing/xvfb.h"
#include "platform/linux/x11/x11_display.h"

namespace murmex::test_support {

inline constexpr const char* kNoXServer = "skipped: no X server";

// The suite's server; none with `why` set when Xvfb is not installed (skip)
// or failed to start (fail).
XvfbServer* suite_x_server(std::unique_ptr<XvfbServer>& slot, std::string& why, bool& skip);

// What `clipboard` reads once it reads `expected`, or the last read when
// `limit` passed first: another program puts the clipboard back in its own
// time, and nothing on the display tells a third one when it has.
Result<platform::ClipboardContents> wait_for_clipboard(platform::Clipboard& clipboard,
                                                       const platform::ClipboardContents& expected,
                                                       std::chrono::milliseconds limit);

class XTestClient {
 public:
  static Result<std::unique_ptr<XTestClient>> open(const std::string& display);

  platform::x11::X11Display& display() { return *display_; }

  // Presses or releases the key that carries `keysym` (XTEST, as a user's key).
  void key(unsigned long keysym, bool down);
  void tap(unsigned long keysym) { key(keysym, true), key(keysym, false); }
  void button(unsigned button, bool down);
  // Moves the pointer to (x, y) on the screen (XTEST, as the user's mouse).
  void move_pointer(int x, int y);
  // The server's auto-repeat: a held key repeats after `delay_ms`, every
  // `interval_ms`.
  void set_auto_repeat(unsigned delay_ms, unsigned interval_ms);
  // The server's clock (ms), read from the time stamp of a change to a
  // property of this client's window.
  unsigned long server_time();
  // Returns once the server's clock has moved `ms` past `since`: the server's
  // auto-repeat runs on that clock, and nothing else marks a repeat sent to
  // another client's grab.
  void wait_for_server_time(unsigned long since, unsigned long ms);
  unsigned keycode(unsigned long keysym);

  // A mapped top-level window that takes key presses, with the input focus.
  unsigned long focused_window();
  // Text typed into that window so far, read as an ordinary Xlib client
  // reads it (Xutf8LookupString through an input context); waits until it
  // is at least as long as `expected` or `limit` passes.
  std::string typed_text(const std::string& expected, std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  explicit XTestClient(std::unique_ptr<platform::x11::X11Display> display) : display_(std::move(display)) {}
  std::unique_ptr<platform::x11::X11Display> display_;
  unsigned long window_ = 0;
  void* input_method_ = nullptr;
  void* input_context_ = nullptr;
  std::string typed_;

 public:
  ~XTestClient();
  XTestClient(const XTestClient&) = delete;
  XTestClient& operator=(const XTestClient&) = delete;
};

}  // namespace murmex::test_support
