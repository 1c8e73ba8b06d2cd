#include "platform/linux/x11/raw_events.h"

#include <cstring>
#include <string_view>

#include "platform/linux/x11/x11_headers.h"

namespace murmex::platform::x11 {

Status select_raw_events(Display* display, bool keys, bool buttons) {
  unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
  if (keys) {
    XISetMask(mask, XI_RawKeyPress);
    XISetMask(mask, XI_RawKeyRelease);
  }
  if (buttons) {
    XISetMask(mask, XI_RawButtonPress);
    XISetMask(mask, XI_RawButtonRelease);
  }
  XIEventMask events{XIAllMasterDevices, static_cast<int>(sizeof mask), mask};
  if (XISelectEvents(display, DefaultRootWindow(display), &events, 1) != Success) {
    return make_error("the X server refused raw input events");
  }
  return {};
}

std::optional<RawTransition> read_raw_transition(Display* display, int xi_opcode, XEvent& event) {
  if (event.type != GenericEvent || event.xcookie.extension != xi_opcode) return std::nullopt;
  if (!XGetEventData(display, &event.xcookie)) return std::nullopt;
  std::optional<RawTransition> out;
  const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
  auto make = [&](RawTransition::Kind kind) {
    out = RawTransition{kind, static_cast<unsigned>(raw->detail), raw->sourceid, raw->time};
  };
  switch (event.xcookie.evtype) {
    case XI_RawKeyPress: make(RawTransition::Kind::KeyDown); break;
    case XI_RawKeyRelease: make(RawTransition::Kind::KeyUp); break;
    case XI_RawButtonPress: make(RawTransition::Kind::ButtonDown); break;
    case XI_RawButtonRelease: make(RawTransition::Kind::ButtonUp); break;
    default: break;
  }
  XFreeEventData(display, &event.xcookie);
  return out;
}

bool XtestDevices::is_xtest(Display* display, int device) {
  if (!known_.contains(device)) refresh(display);
  return xtest_.contains(device);
}

void XtestDevices::refresh(Display* display) {
  known_.clear();
  xtest_.clear();
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
  for (int i = 0; i < count; ++i) {
    known_.insert(devices[i].deviceid);
    // The server names them "Virtual core XTEST keyboard" and "... pointer".
    if (devices[i].name && std::string_view(devices[i].name).find("XTEST") != std::string_view::npos) {
      xtest_.insert(devices[i].deviceid);
    }
  }
  if (devices) XIFreeDeviceInfo(devices);
}

}  // namespace murmex::platform::x11
