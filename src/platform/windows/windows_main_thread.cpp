#include "platform/windows/windows_main_thread.h"

#include <mutex>

#include "common/log.h"
#include "platform/windows/wide.h"

namespace murmex::platform::windows {
namespace {

constexpr wchar_t kMainWindowClass[] = L"MurmexMainThread";
constexpr UINT kDrainMessage = WM_APP + 1;
constexpr UINT kQuitMessage = WM_APP + 2;
constexpr const char* kMainThreadLog = "murmex_app_lib::platform";

// The main thread the console's control handler reaches. One per process;
// a later one (a test's next) takes its place.
std::mutex current_mutex;
std::weak_ptr<MainThread> current_main;

std::shared_ptr<MainThread> current() {
  std::lock_guard lock(current_mutex);
  return current_main.lock();
}

}  // namespace

// A wake-up per job: the system's own modal loops (a message box, a window
// being moved) dispatch the thread's messages, and so drain the work posted
// while they run.
MainThread::MainThread()
    : queue_([this] { PostMessageW(window_, kDrainMessage, 0, 0); }, MainThreadQueue::Wake::EveryJob) {}

Result<std::shared_ptr<MainThread>> MainThread::create() {
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &MainThread::procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kMainWindowClass;
    return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  if (!registered) return last_error("cannot register the main thread's window class");
  std::shared_ptr<MainThread> main(new MainThread());
  main->ended_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (main->ended_ == nullptr) return last_error("cannot create an event");
  // A top-level window that is never shown, not a message-only one: only
  // top-level windows hear that the user's session ends.
  main->window_ = CreateWindowExW(WS_EX_TOOLWINDOW, kMainWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
  if (main->window_ == nullptr) return last_error("cannot create the main thread's window");
  SetWindowLongPtrW(main->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(main.get()));
  {
    std::lock_guard lock(current_mutex);
    current_main = main;
  }
  SetConsoleCtrlHandler(&MainThread::on_console_control, TRUE);
  return main;
}

MainThread::~MainThread() {
  SetConsoleCtrlHandler(&MainThread::on_console_control, FALSE);
  if (window_ != nullptr) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    // Only the thread that made a window can destroy it; another thread's
    // last reference leaves it to the process's end.
    if (is_current()) DestroyWindow(window_);
  }
  if (ended_ != nullptr) {
    SetEvent(ended_);
    CloseHandle(ended_);
  }
}

LRESULT CALLBACK MainThread::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<MainThread*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr) {
    switch (message) {
      case kDrainMessage:
        // Each message serves what is queued; another follows while work is
        // left (one that finds the queue empty does nothing).
        if (self->queue_.drain()) PostMessageW(window, kDrainMessage, 0, 0);
        return 0;
      case kQuitMessage: self->quit_ = true; return 0;
      case WM_QUERYENDSESSION: return TRUE;
      case WM_ENDSESSION:
        if (wparam) self->on_exit_signal();
        return 0;
      default: break;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

BOOL WINAPI MainThread::on_console_control(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: break;
    default: return FALSE;
  }
  auto main = current();
  if (!main) return FALSE;
  main->on_exit_signal();
  // The process ends as soon as this returns for the console's close: the
  // loop is given the time the system allows to end in order.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
    WaitForSingleObject(main->ended_, INFINITE);
  return TRUE;
}

void MainThread::on_exit_signal() {
  if (!queue_.exit_signal()) return;
  LOG_INFO(kMainThreadLog, "exit signal received; ending the program");
  request_exit(0);
}

bool MainThread::pump_one() {
  MSG message;
  const BOOL got = GetMessageW(&message, nullptr, 0, 0);
  if (got <= 0) {
    // WM_QUIT from elsewhere ends the loop as the exit request does.
    if (got == 0) request_exit(static_cast<int>(message.wParam));
    quit_ = true;
    return false;
  }
  TranslateMessage(&message);
  DispatchMessageW(&message);
  return !quit_;
}

int MainThread::run() {
  const auto start = queue_.begin_run();
  if (start.ended) return *start.ended;
  if (start.signalled) {
    LOG_INFO(kMainThreadLog, "exit signal received while starting; ending the program");
    request_exit(0);
  }
  while (!quit_ && pump_one()) {}
  const int code = queue_.end_run();
  SetEvent(ended_);
  return code;
}

bool MainThread::pump_until(const std::function<bool()>& done) {
  while (!done()) {
    if (quit_ || exit_requested()) return false;
    if (!pump_one()) return false;
  }
  return true;
}

void MainThread::request_exit(int code) {
  if (!queue_.request_exit(code)) return;
  // Seen by the loop whenever it runs: the message waits in the thread's queue.
  PostMessageW(window_, kQuitMessage, 0, 0);
}

}  // namespace murmex::platform::windows
