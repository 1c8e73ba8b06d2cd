// The clipboard against a private X server, with other programs played by
// plain Xlib clients of the test's own: one that owns the selection with a
// few formats (or never answers), and one that asks for it.
#include "platform/linux/x11/x11_clipboard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <poll.h>

#include "common/testing/change_waiter.h"
#include "common/thread.h"
#include "platform/linux/x11/testing/x_server_test.h"
#include "platform/linux/x11/x11_headers.h"

namespace murmex::platform::x11 {
namespace {

using namespace std::chrono_literals;
using test_support::XServerTest;

// Another program that takes the clipboard with `formats` (target name ->
// bytes) and serves it from its own thread; one that does not answer leaves
// every request unanswered.
class OtherOwner {
 public:
  OtherOwner(const std::string& display, std::map<std::string, std::string> formats, bool answers = true)
      : formats_(std::move(formats)), answers_(answers) {
    auto connection = X11Display::open(display);
    EXPECT_TRUE(connection.ok());
    display_ = std::move(connection).value();
    Display* d = display_->get();
    window_ = XCreateSimpleWindow(d, display_->root(), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, display_->atom("CLIPBOARD"), window_, CurrentTime);
    XSync(d, False);
    thread_ = std::move(spawn_named("test-clipboard-owner", [this] { serve(); })).value();
  }
  ~OtherOwner() {
    stop_.store(true);
    display_->wake();
    (void)thread_.join();
  }
  bool lost() const { return lost_.load(); }
  // Taking the clipboard away reaches this program as an event of its own
  // thread, a moment after the new owner's call returned.
  bool wait_lost() const { return waiter_.wait_until([this] { return lost_.load(); }, std::chrono::seconds(5)); }

 private:
  void serve() {
    while (!stop_.load()) {
      XEvent event;
      while (display_->next_pending(event)) {
        if (event.type == SelectionClear) {
          lost_.store(true);
          waiter_.changed();
        }
        if (event.type == SelectionRequest && answers_) answer(event.xselectionrequest);
      }
      display_->wait(std::nullopt);
    }
  }
  void answer(const XSelectionRequestEvent& request) {
    Display* d = display_->get();
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    const std::string target = display_->atom_name(request.target);
    if (target == "TARGETS") {
      std::vector<long> atoms = {static_cast<long>(display_->atom("TARGETS"))};
      for (const auto& [name, bytes] : formats_) atoms.push_back(static_cast<long>(display_->atom(name.c_str())));
      XChangeProperty(d, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
      reply.property = request.property;
    } else if (auto found = formats_.find(target); found != formats_.end()) {
      XChangeProperty(d, request.requestor, request.property, request.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(found->second.data()),
                      static_cast<int>(found->second.size()));
      reply.property = request.property;
    }
    XSendEvent(d, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(d);
  }

  std::map<std::string, std::string> formats_;
  bool answers_;
  std::unique_ptr<X11Display> display_;
  unsigned long window_ = 0;
  std::atomic<bool> stop_{false};
  test_support::ChangeWaiter waiter_;
  std::atomic<bool> lost_{false};
  Thread thread_;
};

// Another program pasting: asks the clipboard's owner for `target`; none
// when the owner refuses or does not answer within 2 s.
std::optional<std::string> paste(X11Display& display, const char* target) {
  Display* d = display.get();
  static unsigned long window = 0;
  if (!window) window = XCreateSimpleWindow(d, display.root(), 0, 0, 1, 1, 0, 0, 0);
  const Atom property = display.atom("TEST_PASTE");
  XConvertSelection(d, display.atom("CLIPBOARD"), display.atom(target), property, window, CurrentTime);
  XFlush(d);
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (std::chrono::steady_clock::now() < deadline) {
    XEvent event;
    if (XCheckTypedWindowEvent(d, window, SelectionNotify, &event)) {
      if (event.xselection.property == None) return std::nullopt;
      Atom type = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      XGetWindowProperty(d, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after, &data);
      std::string out;
      if (format == 8) out.assign(reinterpret_cast<const char*>(data), count);
      if (format == 32) {
        for (unsigned long i = 0; i < count; ++i) out += display.atom_name(reinterpret_cast<const long*>(data)[i]) + "\n";
      }
      if (data) XFree(data);
      return out;
    }
    display.wait(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
  }
  return std::nullopt;
}

class X11ClipboardTest : public XServerTest {
 protected:
  std::shared_ptr<X11Clipboard> open_clipboard() {
    auto clipboard = X11Clipboard::open(display());
    EXPECT_TRUE(clipboard.ok()) << clipboard.error();
    return clipboard.ok() ? std::move(clipboard).value() : nullptr;
  }
};

const std::string kBinary("\0\x01 binary \xff\xfe", 12);

TEST_F(X11ClipboardTest, SnapshotAndRestoreGiveBackWhatAnotherProgramHeld) {
  auto clipboard = open_clipboard();
  ASSERT_TRUE(clipboard);
  const ClipboardContents held{{{std::string(kClipboardTextFormat), "Grüße ✓"},
                                {"application/x-murmex-test", kBinary},
                                {"text/html", "<b>Grüße</b>"}}};
  auto other = std::make_unique<OtherOwner>(
      display(), std::map<std::string, std::string>{
                     {"UTF8_STRING", "Grüße ✓"}, {"text/html", "<b>Grüße</b>"}, {"application/x-murmex-test", kBinary}});
  auto saved = clipboard->snapshot();
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(*saved, held);
  auto text = clipboard->read_text();
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, "Grüße ✓");

  // Borrowing: the program's text is what every other program pastes now.
  ASSERT_TRUE(clipboard->write_text("borrowed ✓").ok());
  EXPECT_TRUE(other->wait_lost());
  EXPECT_EQ(paste(user().display(), "UTF8_STRING"), "borrowed ✓");
  EXPECT_EQ(paste(user().display(), "STRING"), "borrowed ?");  // Latin-1 cannot hold the tick
  EXPECT_EQ(paste(user().display(), "text/html"), std::nullopt);
  other.reset();

  // Giving back: every format as it was, served by the program now.
  ASSERT_TRUE(clipboard->restore(*saved).ok());
  EXPECT_EQ(paste(user().display(), "UTF8_STRING"), "Grüße ✓");
  EXPECT_EQ(paste(user().display(), "text/html"), "<b>Grüße</b>");
  EXPECT_EQ(paste(user().display(), "application/x-murmex-test"), kBinary);
  auto targets = paste(user().display(), "TARGETS");
  ASSERT_TRUE(targets.has_value());
  for (const char* name : {"UTF8_STRING", "STRING", "text/html", "application/x-murmex-test"}) {
    EXPECT_NE(targets->find(std::string(name) + "\n"), std::string::npos) << name;
  }

  // Another program taking the clipboard ends the program's ownership.
  OtherOwner next(display(), {{"UTF8_STRING", "theirs"}});
  auto theirs = clipboard->snapshot();
  ASSERT_TRUE(theirs.ok()) << theirs.error();
  EXPECT_EQ(*theirs, clipboard_text("theirs"));
}

TEST_F(X11ClipboardTest, AnOwnerThatNeverAnswersFailsTheReadWithinTheLimit) {
  auto clipboard = open_clipboard();
  ASSERT_TRUE(clipboard);
  OtherOwner silent(display(), {{"UTF8_STRING", "never sent"}}, false);
  const auto started = std::chrono::steady_clock::now();
  auto text = clipboard->read_text();
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error(), "the clipboard's owner did not answer within 1000 ms");
  EXPECT_LT(std::chrono::steady_clock::now() - started, kOwnerLimit * 3);
  auto saved = clipboard->snapshot();
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "the clipboard's owner did not answer within 1000 ms");
}

TEST_F(X11ClipboardTest, EmptyAndLargeContentsRoundTrip) {
  auto ours = open_clipboard();
  auto theirs = open_clipboard();
  ASSERT_TRUE(ours && theirs);
  ASSERT_TRUE(ours->restore({}).ok());
  auto empty = theirs->snapshot();
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(*empty, ClipboardContents{});
  auto no_text = theirs->read_text();
  ASSERT_FALSE(no_text.ok());
  EXPECT_EQ(no_text.error(), "the clipboard holds no text: it is empty");

  // Three megabytes go over in pieces (larger than one request may carry).
  std::string large(3 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 7919) % 251);
  const ClipboardContents big{{{std::string(kClipboardTextFormat), std::string(400 * 1024, 'x')},
                               {"image/x-test", large}}};
  ASSERT_TRUE(ours->restore(big).ok());
  auto copied = theirs->snapshot();
  ASSERT_TRUE(copied.ok()) << copied.error();
  EXPECT_TRUE(*copied == big);
}

}  // namespace
}  // namespace murmex::platform::x11
