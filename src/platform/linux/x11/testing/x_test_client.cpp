#include "platform/linux/x11/testing/x_test_client.h"

#include <clocale>
#include <thread>

#include "platform/linux/x11/x11_headers.h"

namespace murmex::test_support {

XvfbServer* suite_x_server(std::unique_ptr<XvfbServer>& slot, std::string& why, bool& skip) {
  skip = false;
  if (slot) return slot.get();
  if (!XvfbServer::program()) {
    skip = true;
    why = kNoXServer;
    return nullptr;
  }
  auto server = XvfbServer::start();
  if (!server) {
    why = server.error();
    return nullptr;
  }
  slot = std::make_unique<XvfbServer>(std::move(server).value());
  return slot.get();
}

Result<platform::ClipboardContents> wait_for_clipboard(platform::Clipboard& clipboard,
                                                       const platform::ClipboardContents& expected,
                                                       std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto now = clipboard.snapshot();
    if ((now.ok() && *now == expected) || std::chrono::steady_clock::now() >= deadline) return now;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Result<std::unique_ptr<XTestClient>> XTestClient::open(const std::string& display) {
  auto connection = platform::x11::X11Display::open(display);
  if (!connection) return std::move(connection).take_error();
  return std::unique_ptr<XTestClient>(new XTestClient(std::move(connection).value()));
}

XTestClient::~XTestClient() {
  if (input_context_) XDestroyIC(static_cast<XIC>(input_context_));
  if (input_method_) XCloseIM(static_cast<XIM>(input_method_));
  if (window_) XDestroyWindow(display_->get(), window_);
  XSync(display_->get(), False);
}

unsigned XTestClient::keycode(unsigned long keysym) { return XKeysymToKeycode(display_->get(), keysym); }

void XTestClient::key(unsigned long keysym, bool down) {
  XTestFakeKeyEvent(display_->get(), keycode(keysym), down ? True : False, CurrentTime);
  XSync(display_->get(), False);
}

void XTestClient::button(unsigned button, bool down) {
  XTestFakeButtonEvent(display_->get(), button, down ? True : False, CurrentTime);
  XSync(display_->get(), False);
}

void XTestClient::move_pointer(int x, int y) {
  XTestFakeMotionEvent(display_->get(), -1, x, y, CurrentTime);
  XSync(display_->get(), False);
}

void XTestClient::set_auto_repeat(unsigned delay_ms, unsigned interval_ms) {
  XkbSetAutoRepeatRate(display_->get(), XkbUseCoreKbd, delay_ms, interval_ms);
  XSync(display_->get(), False);
}

unsigned long XTestClient::server_time() {
  Display* d = display_->get();
  focused_window();
  XSelectInput(d, window_, KeyPressMask | KeyReleaseMask | StructureNotifyMask | PropertyChangeMask);
  const Atom property = display_->atom("TEST_CLOCK");
  const unsigned char stamp = 't';
  XChangeProperty(d, window_, property, XA_STRING, 8, PropModeReplace, &stamp, 1);
  XEvent event;
  XIfEvent(
      d, &event,
      [](Display*, XEvent* e, XPointer atom) {
        return e->type == PropertyNotify && e->xproperty.atom == *reinterpret_cast<Atom*>(atom) ? True : False;
      },
      reinterpret_cast<XPointer>(const_cast<Atom*>(&property)));
  return event.xproperty.time;
}

void XTestClient::wait_for_server_time(unsigned long since, unsigned long ms) {
  while (server_time() - since < ms) display_->wait(std::chrono::milliseconds(ms / 10 + 1));
}

unsigned long XTestClient::focused_window() {
  Display* d = display_->get();
  if (!window_) {
    window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 100, 0, 0, 0);
    XSelectInput(d, window_, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XMapWindow(d, window_);
    // Mapped before the focus can go to it.
    for (;;) {
      XEvent event;
      XWindowEvent(d, window_, StructureNotifyMask, &event);
      if (event.type == MapNotify) break;
    }
    std::setlocale(LC_CTYPE, "C.UTF-8");
    XSetLocaleModifiers("@im=none");
    XIM im = XOpenIM(d, nullptr, nullptr, nullptr);
    if (im) {
      input_method_ = im;
      input_context_ = XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, window_,
                                 XNFocusWindow, window_, nullptr);
    }
  }
  XSetInputFocus(d, window_, RevertToParent, CurrentTime);
  XSync(d, False);
  return window_;
}

std::string XTestClient::typed_text(const std::string& expected, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (typed_.size() < expected.size()) {
    XEvent event;
    while (display_->next_pending(event)) {
      if (event.type != KeyPress) continue;
      char buffer[64];
      KeySym keysym = NoSymbol;
      int status = 0;
      int length = input_context_
                       ? Xutf8LookupString(static_cast<XIC>(input_context_), &event.xkey, buffer, sizeof buffer, &keysym, &status)
                       : XLookupString(&event.xkey, buffer, sizeof buffer, &keysym, nullptr);
      if (length > 0) typed_.append(buffer, static_cast<std::size_t>(length));
    }
    if (typed_.size() >= expected.size()) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    display_->wait(left);
  }
  return typed_;
}

}  // namespace murmex::test_support
