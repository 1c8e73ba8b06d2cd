/* wine delivers no raw input while no window of the desktop is in front, not
   even to a window registered with RIDEV_INPUTSINK, which Windows gives the
   input whatever window is in front. And wine leaves the desktop so: once the
   window in front is destroyed (here this program's own; in a test run,
   another test program's window at its exit), nothing takes its place, where
   Windows puts another window (at the least the shell's) in front. Build and run:
     x86_64-w64-mingw32-gcc-posix tools/wine/raw_input_without_a_window_in_front.c -o raw_input_front.exe
     xvfb-run -a wine64 raw_input_front.exe
   Windows prints "none in front: heard 2 of 2; one in front: heard 2 of 2";
   wine 8 prints "none in front: heard 0 of 2; one in front: heard 2 of 2". */
#include <windows.h>
#include <stdio.h>

static void send_key(WORD key, int down) {
  INPUT input = {0};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  SendInput(1, &input, sizeof input);
}

/* Sends a press and a release and counts the WM_INPUT that reach `sink`
   within two seconds. */
static int heard(HWND sink) {
  send_key('K', 1);
  send_key('K', 0);
  int count = 0;
  const DWORD end = GetTickCount() + 2000;
  for (DWORD now = GetTickCount(); now < end; now = GetTickCount()) {
    MsgWaitForMultipleObjects(0, NULL, FALSE, end - now, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, NULL, 0, 0, PM_REMOVE)) {
      if (message.message == WM_INPUT && message.hwnd == sink) ++count;
      DispatchMessageW(&message);
    }
  }
  return count;
}

static HWND bring_a_window_forward(void) {
  HWND window = CreateWindowExW(0, L"STATIC", L"in front", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, NULL,
                                NULL, NULL, NULL);
  SetForegroundWindow(window);
  return window;
}

int main(void) {
  WNDCLASSW window_class = {0};
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = GetModuleHandleW(NULL);
  window_class.lpszClassName = L"RawInputSink";
  if (!RegisterClassW(&window_class)) return 2;
  HWND sink = CreateWindowExW(0, L"RawInputSink", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
  RAWINPUTDEVICE keyboard = {0x01, 0x06, RIDEV_INPUTSINK, sink};
  if (sink == NULL || !RegisterRawInputDevices(&keyboard, 1, sizeof keyboard)) return 2;

  DestroyWindow(bring_a_window_forward());
  const int none_in_front = heard(sink);
  HWND front = bring_a_window_forward();
  const int one_in_front = heard(sink);
  printf("none in front: heard %d of 2; one in front: heard %d of 2\n", none_in_front, one_in_front);
  DestroyWindow(front);
  DestroyWindow(sink);
  return none_in_front == 2 ? 0 : 1;
}
