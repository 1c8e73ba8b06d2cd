#include "platform/linux/desktop/testing/fake_pointer.h"

#include <gdk/gdkx.h>
#include <X11/extensions/XTest.h>

namespace murmex::test_support {

namespace {

Display* x_display() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

}  // namespace

FakePointer::~FakePointer() {
  if (held_) press(false);
}

void FakePointer::move_to(int x, int y) {
  XTestFakeMotionEvent(x_display(), -1, x, y, CurrentTime);
  // Done once the server has it: what the test reads next sees it.
  XSync(x_display(), False);
}

void FakePointer::press(bool down) {
  XTestFakeButtonEvent(x_display(), 1, down ? True : False, CurrentTime);
  XSync(x_display(), False);
  held_ = down;
}

}  // namespace murmex::test_support
