// XInput2 raw events on the root window: every key and button transition of
// the server's devices, whoever has the focus or a grab, each with the device
// it came from. Shared by the services that watch the keyboard.
#pragma once

#include <optional>
#include <set>

#include "common/result.h"
#include "platform/linux/x11/x11_display.h"

union _XEvent;

namespace murmex::platform::x11 {

// Asks for raw key (and, given `buttons`, button) transitions on the root window.
Status select_raw_events(XDisplay* display, bool keys, bool buttons);

struct RawTransition {
  enum class Kind { KeyDown, KeyUp, ButtonDown, ButtonUp } kind;
  unsigned detail = 0;  // the key code or button number
  int source = 0;       // the device it came from
  unsigned long time = 0;  // the server's time stamp (ms)
};

// The raw transition in `event` (its data is fetched and freed here); none
// for any other event.
std::optional<RawTransition> read_raw_transition(XDisplay* display, int xi_opcode, ::_XEvent& event);

// The devices behind synthetic input: the XTEST devices the server keeps for
// its extension (one per master device). Looked up again when a device not
// seen before sends something.
class XtestDevices {
 public:
  bool is_xtest(XDisplay* display, int device);

 private:
  void refresh(XDisplay* display);
  std::set<int> known_;
  std::set<int> xtest_;
};

}  // namespace murmex::platform::x11
