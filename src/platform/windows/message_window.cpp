#include "platform/windows/message_window.h"

#include <utility>

#include "platform/windows/wide.h"

namespace murmex::platform::windows {
namespace {

constexpr wchar_t kMessageWindowClass[] = L"MurmexMessageWindow";
// Posted by run(): the function to call is the lparam, a done event the wparam.
constexpr UINT kRunMessage = WM_APP + 1;

bool register_message_window_class() {
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kMessageWindowClass;
    return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

}  // namespace

Result<std::unique_ptr<MessageWindow>> MessageWindow::start(std::string thread_name, Handler handler) {
  if (!register_message_window_class())
    return make_error("cannot register the message window: {}", system_error_text(GetLastError()));
  std::unique_ptr<MessageWindow> window(new MessageWindow());
  window->handler_ = std::move(handler);
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (ready == nullptr) return make_error("cannot create an event: {}", system_error_text(GetLastError()));
  MessageWindow* self = window.get();
  auto thread = spawn_named(thread_name, [self, ready] { self->loop(ready); });
  if (!thread) {
    CloseHandle(ready);
    return std::move(thread).take_error();
  }
  window->thread_ = std::move(thread).value();
  WaitForSingleObject(ready, INFINITE);
  CloseHandle(ready);
  if (window->window_ == nullptr) {
    (void)window->thread_.join();
    return make_error("cannot create the message window of {}: {}", thread_name, window->failure_);
  }
  return window;
}

void MessageWindow::loop(HANDLE ready) {
  thread_id_ = GetCurrentThreadId();
  window_ = CreateWindowExW(0, kMessageWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  if (window_ == nullptr) {
    failure_ = system_error_text(GetLastError());
    SetEvent(ready);
    return;
  }
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MessageWindow::procedure));
  SetEvent(ready);
  MSG message;
  // Jobs run from the window's procedure, so that they reach the thread
  // also while it pumps in a loop of the system's (a menu being tracked).
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  DestroyWindow(window_);
}

LRESULT CALLBACK MessageWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunMessage) {
    (*reinterpret_cast<const std::function<void()>*>(lparam))();
    SetEvent(reinterpret_cast<HANDLE>(wparam));
    return 0;
  }
  auto* self = reinterpret_cast<MessageWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr && self->handler_) {
    LRESULT result = 0;
    try {
      if (self->handler_(message, wparam, lparam, result)) return result;
    } catch (...) {
      // No exception may unwind through the system's dispatch.
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

Status MessageWindow::run(const std::function<void()>& fn) {
  if (GetCurrentThreadId() == thread_id_) {
    fn();
    return {};
  }
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (done == nullptr) return make_error("cannot create an event: {}", system_error_text(GetLastError()));
  if (!PostMessageW(window_, kRunMessage, reinterpret_cast<WPARAM>(done), reinterpret_cast<LPARAM>(&fn))) {
    std::string why = system_error_text(GetLastError());
    CloseHandle(done);
    return make_error("cannot reach the message window's thread: {}", why);
  }
  WaitForSingleObject(done, INFINITE);
  CloseHandle(done);
  return {};
}

MessageWindow::~MessageWindow() {
  if (thread_id_ != 0) PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
  (void)thread_.join();
}

}  // namespace murmex::platform::windows
