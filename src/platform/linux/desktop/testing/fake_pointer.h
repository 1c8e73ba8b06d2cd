// The pointer of the desktop tests' private X server, pressed and moved as a
// user would (through the XTest extension), so that what the window system
// reports about it is real. Main thread only.
#pragma once

namespace murmex::test_support {

class FakePointer {
 public:
  FakePointer() = default;
  // Lets go of a button still held.
  ~FakePointer();
  FakePointer(const FakePointer&) = delete;
  FakePointer& operator=(const FakePointer&) = delete;

  // To (x, y) on the screen, in the server's pixels.
  void move_to(int x, int y);
  // The first button down (true) or up.
  void press(bool down);

 private:
  bool held_ = false;
};

}  // namespace murmex::test_support
