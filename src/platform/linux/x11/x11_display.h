// One connection to the X server for one service, with what every X11 service
// here needs around it: errors of its own requests caught instead of ending
// the process (Xlib's default), a descriptor to wake a thread that waits for
// events, and a wait for either. A connection is used by one thread at a time.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "platform/linux/posix_io.h"

// Xlib's own types, declared as Xlib declares them so that this header can
// leave out Xlib's macros (x11_headers.h).
struct _XDisplay;
union _XEvent;

namespace murmex::platform::x11 {

using XDisplay = ::_XDisplay;
using XWindow = unsigned long;
using XAtom = unsigned long;

class X11Display {
 public:
  // Connects to `name` (":N"), or to $DISPLAY when empty.
  static Result<std::unique_ptr<X11Display>> open(const std::string& name = {});
  ~X11Display();
  X11Display(const X11Display&) = delete;
  X11Display& operator=(const X11Display&) = delete;

  XDisplay* get() const { return display_; }
  XWindow root() const;
  XAtom atom(const char* name) const;
  std::string atom_name(XAtom atom) const;

  // The error code of the first request that failed since the last call
  // (after XSync, so every request sent so far has been answered); none
  // when all succeeded. Clears it.
  std::optional<unsigned char> sync_and_take_error();

  // Takes the next event queued or readable now into `event`; false when
  // there is none. A notice that the keyboard map changed also refreshes
  // Xlib's copy of it, so key look-ups after it see the new map.
  bool next_pending(::_XEvent& event);

  // Wakes wait() from any thread.
  void wake() const;
  // Waits until events are queued or readable, wake() was called, or
  // `limit` passed (none: no limit). True when woken; the wake is consumed.
  // Given `also`, events of that connection end the wait too.
  bool wait(std::optional<std::chrono::milliseconds> limit, X11Display* also = nullptr);

 private:
  explicit X11Display(XDisplay* display, posix::FileDescriptor wake);
  XDisplay* display_;
  posix::FileDescriptor wake_;
};

// The server's extensions the services need; an error naming the one missing.
Status require_xinput2(XDisplay* display, int& opcode);
Status require_xtest(XDisplay* display);

}  // namespace murmex::platform::x11
