#include "platform/linux/x11/x11_display.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "platform/linux/x11/x11_headers.h"

namespace murmex::platform::x11 {
namespace {

// Xlib has one error handler per process. Ours records errors of our own
// connections and hands every other connection's errors (the toolkit's) to
// the handler that was in place before, so the toolkit's own error traps
// keep working.
struct ErrorBook {
  std::mutex mutex;
  std::unordered_map<Display*, std::optional<unsigned char>> errors;
  XErrorHandler previous = nullptr;
};

ErrorBook& book() {
  static ErrorBook* instance = new ErrorBook;  // lives to the process end: Xlib may call it at exit
  return *instance;
}

int record_error(Display* display, XErrorEvent* event) {
  XErrorHandler previous = nullptr;
  {
    std::lock_guard lock(book().mutex);
    auto found = book().errors.find(display);
    if (found != book().errors.end()) {
      if (!found->second) found->second = event->error_code;
      return 0;
    }
    previous = book().previous;
  }
  return previous ? previous(display, event) : 0;
}

void install_handler(Display* display) {
  {
    std::lock_guard lock(book().mutex);
    book().errors.emplace(display, std::nullopt);
  }
  // Outside our lock: Xlib takes its own global lock here.
  XErrorHandler current = XSetErrorHandler(record_error);
  if (current != record_error) {
    std::lock_guard lock(book().mutex);
    book().previous = current;
  }
}

void forget(Display* display) {
  std::lock_guard lock(book().mutex);
  book().errors.erase(display);
}

}  // namespace

Result<std::unique_ptr<X11Display>> X11Display::open(const std::string& name) {
  Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  if (!display) {
    return make_error("cannot connect to the X server {}", name.empty() ? "named by DISPLAY" : name);
  }
  posix::FileDescriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) {
    XCloseDisplay(display);
    return make_error("cannot make a wake-up descriptor: {}", posix::errno_text(errno));
  }
  install_handler(display);
  return std::unique_ptr<X11Display>(new X11Display(display, std::move(wake)));
}

X11Display::X11Display(Display* display, posix::FileDescriptor wake) : display_(display), wake_(std::move(wake)) {}

X11Display::~X11Display() {
  XCloseDisplay(display_);
  forget(display_);
}

XWindow X11Display::root() const { return DefaultRootWindow(display_); }

XAtom X11Display::atom(const char* name) const { return XInternAtom(display_, name, False); }

std::string X11Display::atom_name(XAtom atom) const {
  char* name = XGetAtomName(display_, atom);
  std::string out = name ? name : "";
  if (name) XFree(name);
  return out;
}

std::optional<unsigned char> X11Display::sync_and_take_error() {
  XSync(display_, False);
  std::lock_guard lock(book().mutex);
  auto& slot = book().errors[display_];
  return std::exchange(slot, std::nullopt);
}

bool X11Display::next_pending(XEvent& event) {
  if (XPending(display_) == 0) return false;
  XNextEvent(display_, &event);
  if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
  return true;
}

void X11Display::wake() const {
  const std::uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(wake_.get(), &one, sizeof one);
}

bool X11Display::wait(std::optional<std::chrono::milliseconds> limit, X11Display* also) {
  XFlush(display_);
  if (also) XFlush(also->display_);
  pollfd fds[3] = {{wake_.get(), POLLIN, 0}, {ConnectionNumber(display_), POLLIN, 0}, {-1, POLLIN, 0}};
  if (also) fds[2].fd = ConnectionNumber(also->display_);
  if (XPending(display_) == 0 && (!also || XPending(also->display_) == 0)) {
    const int timeout = limit ? static_cast<int>(limit->count()) : -1;
    while (::poll(fds, also ? 3 : 2, timeout) < 0 && errno == EINTR) {
    }
  } else {
    ::poll(fds, 1, 0);
  }
  if (fds[0].revents & POLLIN) {
    std::uint64_t count = 0;
    [[maybe_unused]] auto read = ::read(wake_.get(), &count, sizeof count);
    return true;
  }
  return false;
}

Status require_xinput2(Display* display, int& opcode) {
  int event = 0, error = 0;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) {
    return make_error("the X server has no XInput extension");
  }
  int major = 2, minor = 1;  // raw events reach the root window during grabs from 2.1 on
  if (XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
    return make_error("the X server's XInput extension is older than 2.1");
  }
  return {};
}

Status require_xtest(Display* display) {
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
    return make_error("the X server has no XTEST extension for synthetic input");
  }
  return {};
}

}  // namespace murmex::platform::x11
