#include "platform/linux/desktop/testing/display_probe.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include <poll.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
// Xlib's own name for its int results; this file means the program's.
#undef Status

namespace murmex::test_support {
namespace {

struct CloseDisplay {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using Connection = std::unique_ptr<Display, CloseDisplay>;

// Windows come and go while the probe looks at them (the program's windows,
// its dialogs, the web views' helper windows): a request about one that is
// already gone fails that request only, instead of Xlib's default handler
// ending the test process.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

Result<Connection> connect(const std::string& display) {
  XSetErrorHandler(ignore_x_errors);
  Connection connection(XOpenDisplay(display.c_str()));
  if (!connection) return make_error("cannot open display {}", display);
  return connection;
}

Status require_xtest(Display* d) {
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(d, &event, &error, &major, &minor)) return Error{"the X server has no XTEST extension"};
  return {};
}

Result<std::optional<ShownWindow>> find_shown_window(Display* d, std::string_view title) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return Error{"XQueryTree failed"};
  std::optional<ShownWindow> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (!XFetchName(d, children[i], &name) || !name) continue;
    const bool named = title == name;
    XFree(name);
    XWindowAttributes attributes;
    if (!named || !XGetWindowAttributes(d, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    found = ShownWindow{children[i], attributes.x, attributes.y, attributes.width, attributes.height};
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

Result<std::optional<ShownWindow>> wait_for_shown_window(const std::string& display, std::string_view title,
                                                         std::chrono::milliseconds limit,
                                                         const std::function<bool(const ShownWindow&)>& fits) {
  auto connection = connect(display);
  if (!connection) return std::move(connection).take_error();
  Display* d = connection->get();
  // Every window mapped, moved or resized on the screen from now on wakes the wait.
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto found = find_shown_window(d, title);
    if (!found || (*found && (!fits || fits(**found)))) return found;
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return std::optional<ShownWindow>{};
    // A window can also become the one looked for without a map event (its
    // title set after it was mapped): look again at least every 200 ms.
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(std::min<long long>(left, 200))) < 0 && errno != EINTR)
      return Error{"poll failed"};
  }
}

Status focus_and_click(const std::string& display, unsigned long window, int x, int y) {
  auto connection = connect(display);
  if (!connection) return std::move(connection).take_error();
  Display* d = connection->get();
  if (auto xtest = require_xtest(d); !xtest) return xtest;
  // No window manager runs to hand out the keyboard.
  XSetInputFocus(d, window, RevertToPointerRoot, CurrentTime);
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XSync(d, False);
  return {};
}

Result<std::uint32_t> wait_for_screen_colour(const std::string& display, int x, int y, std::uint32_t colour,
                                             std::chrono::milliseconds limit) {
  auto point = wait_for_screen_area(
      display, x, y, 1, 1, [colour](const ScreenArea& area) { return area.at(0, 0) == colour; }, limit);
  if (!point) return std::move(point).take_error();
  return point->at(0, 0);
}

Result<ScreenArea> wait_for_screen_area(const std::string& display, int x, int y, int width, int height,
                                        const std::function<bool(const ScreenArea&)>& shows,
                                        std::chrono::milliseconds limit) {
  auto connection = connect(display);
  if (!connection) return std::move(connection).take_error();
  Display* d = connection->get();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return make_error("cannot read the screen's {}x{} at {},{}", width, height, x, y);
    // The test server's screen is 24-bit true colour: each pixel is its colour.
    ScreenArea area{width, height, {}};
    area.pixels.reserve(static_cast<std::size_t>(width) * height);
    for (int row = 0; row < height; ++row)
      for (int column = 0; column < width; ++column)
        area.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, column, row) & 0xFFFFFF));
    XDestroyImage(image);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (shows(area) || left <= 0) return area;
    // Nothing on the connection tells of painting: look again every 50 ms.
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(std::min<long long>(left, 50))) < 0 && errno != EINTR) return Error{"poll failed"};
  }
}

Result<std::optional<WindowIconImage>> read_window_icon(const std::string& display, unsigned long window) {
  auto connection = connect(display);
  if (!connection) return std::move(connection).take_error();
  Display* d = connection->get();
  const Atom property = XInternAtom(d, "_NET_WM_ICON", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, window, property, 0, 1 << 20, False, AnyPropertyType, &type, &format, &count, &after,
                         &data) != Success)
    return make_error("cannot read the icon of window {:#x}", window);
  std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
  if (!data || type == None) return std::optional<WindowIconImage>{};
  if (format != 32 || count < 2) return make_error("window {:#x} has an icon property of format {} and {} items", window, format, count);
  // Items of format 32 come as longs, whatever their size.
  const auto* items = reinterpret_cast<const unsigned long*>(data);
  WindowIconImage icon{static_cast<int>(items[0]), static_cast<int>(items[1]), {}};
  const auto pixels = static_cast<unsigned long>(icon.width) * static_cast<unsigned long>(icon.height);
  if (pixels == 0 || pixels > count - 2) return make_error("window {:#x} has a damaged icon of {}x{}", window, icon.width, icon.height);
  for (unsigned long i = 0; i < pixels; ++i) icon.argb.push_back(static_cast<std::uint32_t>(items[2 + i]));
  return std::optional<WindowIconImage>{std::move(icon)};
}

Status save_icon_png(const WindowIconImage& icon, int scale, const std::filesystem::path& png) {
  GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, icon.width * scale, icon.height * scale);
  if (!picture) return Error{"no room for the icon's picture"};
  const int stride = gdk_pixbuf_get_rowstride(picture);
  guchar* pixels = gdk_pixbuf_get_pixels(picture);
  for (int y = 0; y < icon.height * scale; ++y) {
    for (int x = 0; x < icon.width * scale; ++x) {
      const std::uint32_t argb = icon.argb[static_cast<std::size_t>(y / scale) * icon.width + x / scale];
      guchar* out = pixels + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4;
      out[0] = static_cast<guchar>(argb >> 16);
      out[1] = static_cast<guchar>(argb >> 8);
      out[2] = static_cast<guchar>(argb);
      out[3] = static_cast<guchar>(argb >> 24);
    }
  }
  GError* error = nullptr;
  Status status;
  if (!gdk_pixbuf_save(picture, png.c_str(), "png", &error, nullptr)) {
    status = make_error("cannot write {}: {}", png.string(), error ? error->message : "unknown error");
    if (error) g_error_free(error);
  }
  g_object_unref(picture);
  return status;
}

namespace {

// The screen's rectangle at (x, y), or all of it without a size, as a PNG file.
Status save_png(const std::string& display, const std::filesystem::path& png, int x, int y,
                std::optional<std::pair<int, int>> size) {
  GdkDisplay* screen_display = gdk_display_open(display.c_str());
  if (!screen_display) return make_error("GDK cannot open display {}", display);
  GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(screen_display));
  const auto [width, height] = size.value_or(std::pair{gdk_window_get_width(root), gdk_window_get_height(root)});
  GdkPixbuf* picture = gdk_pixbuf_get_from_window(root, x, y, width, height);
  Status status;
  if (!picture) {
    status = Error{"the screen could not be read"};
  } else {
    GError* error = nullptr;
    if (!gdk_pixbuf_save(picture, png.c_str(), "png", &error, nullptr)) {
      status = make_error("cannot write {}: {}", png.string(), error ? error->message : "unknown error");
      if (error) g_error_free(error);
    }
    g_object_unref(picture);
  }
  gdk_display_close(screen_display);
  return status;
}

}  // namespace

Status save_screen_png(const std::string& display, const std::filesystem::path& png) {
  return save_png(display, png, 0, 0, std::nullopt);
}

Status save_window_png(const std::string& display, const ShownWindow& window, const std::filesystem::path& png) {
  return save_png(display, png, window.x, window.y, std::pair{window.width, window.height});
}

}  // namespace murmex::test_support
