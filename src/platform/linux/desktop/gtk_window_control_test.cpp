#include "platform/linux/desktop/gtk_window_control.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "common/build_info.h"
#include "common/thread.h"
#include "platform/linux/desktop/gtk_message_dialog.h"
#include "platform/linux/desktop/gtk_page_relay.h"

#include "platform/linux/desktop/testing/desktop_session.h"
#include "platform/linux/desktop/testing/fake_pointer.h"

namespace murmex::platform::linux_desktop {
namespace {

using test_support::DesktopSession;
using test_support::FakePointer;
using test_support::pump_until;

// A page that reports every page event it hears, and every frame that
// reaches the channel it hands over in its "ready" call, as a "heard" call;
// it lets the channel go at its end marker, as the pages' client does.
constexpr const char* kListeningPage = R"(<!doctype html><html><head><meta charset="utf-8"></head>
<body><script src="/listen.js"></script></body></html>)";
constexpr const char* kListeningScript = R"(const ipc = window.__MURMEX_IPC__;
ipc.listen('open-section', (e) => ipc.invoke('heard', {event: e.event, payload: e.payload}));
const closeUpdates = ipc.channel(5, (frame) => {
  ipc.invoke('heard', {channel: frame});
  if (frame.end) closeUpdates();
});
ipc.invoke('ready', {updates: '__CHANNEL__:5'});
)";

struct HeardCall {
  std::string window;
  std::string command;
  std::string body;
  bool operator==(const HeardCall&) const = default;
};

class WindowServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    bool skip = false;
    session_ = DesktopSession::get(why, skip);
    if (!session_ && skip) GTEST_SKIP() << why;
    ASSERT_NE(session_, nullptr) << why;
    views_ = GtkWebViews::create(session_->desktop().main);
    control_ = std::make_shared<GtkWindowControl>(session_->desktop().main, views_);
    views_->serve_assets([](std::string_view path) -> std::optional<WebAsset> {
      if (path == "/listen.html") return WebAsset{kListeningPage, "text/html", false, ""};
      if (path == "/listen.js") return WebAsset{kListeningScript, "application/javascript", false, ""};
      return std::nullopt;
    });
    views_->handle_calls([this](PageCallRequest request, PageReply reply) {
      {
        std::lock_guard lock(mutex_);
        calls_.push_back({request.window, request.command, request.body});
      }
      reply(true, "null");
    });
  }

  void TearDown() override {
    control_.reset();
    views_.reset();
  }

  WindowOptions listening_window(std::string label) {
    WindowOptions options;
    options.label = std::move(label);
    options.page = "listen.html";
    options.title = "Murmex controls";
    options.inner_size = {480, 200};
    options.position = LogicalPosition{40, 30};
    options.data_directory = session_->scratch() / "webdata";
    return options;
  }

  std::vector<HeardCall> calls(std::string_view command) {
    std::lock_guard lock(mutex_);
    std::vector<HeardCall> out;
    for (const auto& call : calls_)
      if (call.command == command) out.push_back(call);
    return out;
  }

  // Pumps the loop until the state of `label` satisfies `holds`; the last state read.
  WindowState state_once(std::string_view label, const std::function<bool(const WindowState&)>& holds) {
    WindowState last;
    pump_until(
        [&] {
          auto state = control_->window_state(label);
          if (!state) return false;
          last = *state;
          return holds(last);
        },
        std::chrono::seconds(5));
    return last;
  }

  DesktopSession* session_ = nullptr;
  std::shared_ptr<GtkWebViews> views_;
  std::shared_ptr<GtkWindowControl> control_;
  std::mutex mutex_;
  std::vector<HeardCall> calls_;
};

std::string describe(const WindowState& s) {
  return fmt::format("{}x{} at {},{} resizable={} maximizable={} above={} min={}", s.inner_size.width,
                     s.inner_size.height, s.x, s.y, s.resizable, s.maximizable, s.always_on_top,
                     s.min_size ? fmt::format("{}x{}", s.min_size->width, s.min_size->height) : "none");
}

// Without a window manager on the private server, maximised, minimised,
// fullscreen and focused are never reported, so only the calls' success is
// checked for them; what GTK and the X server decide alone is read back.
TEST_F(WindowServicesTest, WindowOperationsShowInTheStateReadBack) {
  WindowOptions options = listening_window("controlled");
  options.decorations = false;
  options.closable = false;
  ASSERT_TRUE(views_->create_window(options));

  const WindowState initial = state_once("controlled", [](const WindowState& s) { return s.x == 40; });
  EXPECT_EQ(initial.title, "Murmex controls");
  EXPECT_FALSE(initial.decorated);
  EXPECT_FALSE(initial.closable);
  EXPECT_TRUE(initial.resizable);
  EXPECT_FALSE(initial.always_on_top);
  EXPECT_FALSE(initial.min_size);
  EXPECT_EQ(initial.inner_size, (PhysicalSize{480, 200}));
  EXPECT_EQ(std::pair(initial.x, initial.y), std::pair(40, 30));

  using Apply = std::function<Status(WindowControl&, WindowHost&)>;
  struct Operation {
    const char* name;
    Apply apply;
    std::function<bool(const WindowState&)> holds;
  };
  const Operation operations[] = {
      {"fixed size", [](WindowControl& c, WindowHost&) { return c.set_resizable("controlled", false); },
       [](const WindowState& s) { return !s.resizable && !s.maximizable; }},
      {"resizable again", [](WindowControl& c, WindowHost&) { return c.set_resizable("controlled", true); },
       [](const WindowState& s) { return s.resizable && s.maximizable; }},
      {"kept above", [](WindowControl& c, WindowHost&) { return c.set_always_on_top("controlled", true); },
       [](const WindowState& s) { return s.always_on_top; }},
      {"no longer above", [](WindowControl& c, WindowHost&) { return c.set_always_on_top("controlled", false); },
       [](const WindowState& s) { return !s.always_on_top; }},
      {"a minimum above the size grows the window",
       [](WindowControl& c, WindowHost&) { return c.set_min_size("controlled", LogicalSize{400, 300}); },
       [](const WindowState& s) {
         return s.min_size == LogicalSize{400, 300} && s.inner_size == PhysicalSize{480, 300};
       }},
      {"a resize stops at the minimum",
       [](WindowControl&, WindowHost& h) { return h.set_window_size("controlled", {600, 100}); },
       [](const WindowState& s) { return s.inner_size == PhysicalSize{600, 300}; }},
      {"no minimum", [](WindowControl& c, WindowHost&) { return c.set_min_size("controlled", std::nullopt); },
       [](const WindowState& s) { return !s.min_size; }},
      {"a resize below the old minimum",
       [](WindowControl&, WindowHost& h) { return h.set_window_size("controlled", {200, 100}); },
       [](const WindowState& s) { return s.inner_size == PhysicalSize{200, 100}; }},
      // The size it has now, not the one it was first shown at.
      {"fixed size keeps the size", [](WindowControl& c, WindowHost&) { return c.set_resizable("controlled", false); },
       [](const WindowState& s) { return !s.resizable && s.inner_size == PhysicalSize{200, 100}; }},
      {"a fixed size still takes a resize",
       [](WindowControl&, WindowHost& h) { return h.set_window_size("controlled", {372, 44}); },
       [](const WindowState& s) { return !s.resizable && s.inner_size == PhysicalSize{372, 44}; }},
      {"resizable again keeps the size", [](WindowControl& c, WindowHost&) { return c.set_resizable("controlled", true); },
       [](const WindowState& s) { return s.resizable && s.inner_size == PhysicalSize{372, 44}; }},
  };
  for (const auto& operation : operations) {
    SCOPED_TRACE(operation.name);
    ASSERT_TRUE(operation.apply(*control_, *views_));
    const WindowState state = state_once("controlled", operation.holds);
    EXPECT_TRUE(operation.holds(state)) << describe(state);
  }

  // Left to the (absent) window manager.
  EXPECT_TRUE(control_->minimize("controlled"));
  EXPECT_TRUE(control_->set_maximized("controlled", true));
  EXPECT_TRUE(control_->set_maximized("controlled", false));
}

TEST_F(WindowServicesTest, EveryCallRefusesAnUnknownWindow) {
  const std::function<Status(WindowControl&)> calls[] = {
      [](WindowControl& c) -> Status {
        auto state = c.window_state("nobody");
        if (!state) return std::move(state).take_error();
        return {};
      },
      [](WindowControl& c) { return c.minimize("nobody"); },
      [](WindowControl& c) { return c.set_maximized("nobody", true); },
      [](WindowControl& c) { return c.set_always_on_top("nobody", true); },
      [](WindowControl& c) { return c.set_resizable("nobody", false); },
      [](WindowControl& c) { return c.set_min_size("nobody", LogicalSize{10, 10}); },
      [](WindowControl& c) { return c.start_dragging("nobody"); },
      [](WindowControl& c) { return c.toggle_devtools("nobody"); },
  };
  for (const auto& call : calls) {
    const Status status = call(*control_);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "no window labelled \"nobody\"");
  }
}

TEST_F(WindowServicesTest, DragMovesTheWindowWithThePressedPointer) {
  ASSERT_TRUE(views_->create_window(listening_window("dragged")));
  const WindowState placed = state_once("dragged", [](const WindowState& s) { return s.x == 40; });
  ASSERT_EQ(std::pair(placed.x, placed.y), std::pair(40, 30));
  FakePointer pointer;

  // Over the window with no button held, and held down outside the window.
  pointer.move_to(140, 80);
  pump_until([] { return false; }, std::chrono::milliseconds(50));
  auto refused = control_->start_dragging("dragged");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "no pointer button is held down over window \"dragged\"");
  pointer.move_to(900, 700);
  pointer.press(true);
  EXPECT_FALSE(control_->start_dragging("dragged"));
  pointer.press(false);

  pointer.move_to(140, 80);
  pointer.press(true);
  pump_until([] { return false; }, std::chrono::milliseconds(50));
  ASSERT_TRUE(control_->start_dragging("dragged"));
  pointer.move_to(200, 120);
  const WindowState moved = state_once("dragged", [](const WindowState& s) { return s.x == 100 && s.y == 70; });
  pointer.press(false);
  EXPECT_EQ(std::pair(moved.x, moved.y), std::pair(100, 70));
}

// ---- message boxes ---------------------------------------------------------------

// The message box on screen, or null.
GtkWidget* shown_message_box() {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* node = windows; node; node = node->next)
    if (GTK_IS_MESSAGE_DIALOG(node->data) && gtk_widget_get_visible(GTK_WIDGET(node->data)))
      found = GTK_WIDGET(node->data);
  g_list_free(windows);
  return found;
}

void collect_buttons(GtkWidget* widget, std::vector<GtkWidget*>& out) {
  if (GTK_IS_BUTTON(widget)) {
    out.push_back(widget);
    return;
  }
  if (GTK_IS_CONTAINER(widget))
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) { collect_buttons(child, *static_cast<std::vector<GtkWidget*>*>(data)); },
        &out);
}

TEST_F(WindowServicesTest, MessageBoxesAnswerWithTheButtonTheUserPresses) {
  GtkMessageBoxes boxes(session_->desktop().main);
  constexpr const char* kClose = "(closed)";
  struct Case {
    const char* name;
    MessageBox box;
    bool confirm;               // else a box with one button
    const char* press;          // the button's label, or kClose
    std::vector<std::string> buttons;
    GtkMessageType type;
    bool answer;
  };
  const Case cases[] = {
      {"own labels, confirmed", {"Models", "Delete this model?", MessageKind::Warning, "Delete_it", "Keep"}, true,
       "Delete_it", {"Keep", "Delete_it"}, GTK_MESSAGE_WARNING, true},
      {"own labels, declined", {"Models", "Delete this model?", MessageKind::Warning, "Delete_it", "Keep"}, true,
       "Keep", {"Keep", "Delete_it"}, GTK_MESSAGE_WARNING, false},
      {"system labels, confirmed", {"", "Restart now?", MessageKind::Info, {}, {}}, true, "_OK", {"_Cancel", "_OK"},
       GTK_MESSAGE_QUESTION, true},
      {"closed without an answer", {"", "Restart now?", MessageKind::Info, {}, {}}, true, kClose,
       {"_Cancel", "_OK"}, GTK_MESSAGE_QUESTION, false},
      {"one button", {"Import", "3 phrases imported", MessageKind::Info, "Fine", {}}, false, "Fine", {"Fine"},
       GTK_MESSAGE_INFO, true},
      {"one button, closed", {"Import", "The file is damaged", MessageKind::Error, {}, {}}, false, kClose, {"_OK"},
       GTK_MESSAGE_ERROR, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Result<bool>> answer;
    std::atomic<bool> done = false;
    auto asker = spawn_named("test-message", [&] {
      if (c.confirm) {
        answer = boxes.confirm(c.box);
      } else {
        auto shown = boxes.show(c.box);
        answer = shown ? Result<bool>(true) : Result<bool>(std::move(shown).take_error());
      }
      done = true;
    });
    ASSERT_TRUE(asker);
    ASSERT_TRUE(pump_until([] { return shown_message_box() != nullptr; }));
    GtkWidget* dialog = shown_message_box();
    EXPECT_EQ(gtk_window_get_title(GTK_WINDOW(dialog)), c.box.title);
    char* text = nullptr;
    GtkMessageType type{};
    g_object_get(dialog, "text", &text, "message-type", &type, nullptr);
    EXPECT_EQ(std::string(text ? text : ""), c.box.message);
    g_free(text);
    EXPECT_EQ(type, c.type);
    std::vector<GtkWidget*> buttons;
    collect_buttons(dialog, buttons);
    std::vector<std::string> labels;
    GtkWidget* pressed = nullptr;
    for (GtkWidget* button : buttons) {
      const char* label = gtk_button_get_label(GTK_BUTTON(button));
      labels.emplace_back(label ? label : "");
      if (labels.back() == c.press) pressed = button;
    }
    EXPECT_EQ(labels, c.buttons);
    EXPECT_FALSE(done) << "the caller waits for the answer";
    if (std::string_view(c.press) == kClose)
      gtk_window_close(GTK_WINDOW(dialog));
    else if (pressed)
      gtk_button_clicked(GTK_BUTTON(pressed));
    else
      gtk_widget_destroy(dialog);  // ends the case; the labels' check has failed already
    ASSERT_TRUE(pump_until([&] { return done.load(); }));
    ASSERT_TRUE(asker->join());
    ASSERT_TRUE(answer && *answer) << (answer ? answer->error() : "no answer");
    EXPECT_EQ(**answer, c.answer);
    EXPECT_EQ(shown_message_box(), nullptr) << "the box is gone";
  }

  // The main thread itself would wait for an answer its own loop must bring.
  EXPECT_FALSE(boxes.confirm({"", "Restart now?", MessageKind::Info, {}, {}}));
}

TEST_F(WindowServicesTest, DeveloperToolsOpenAndCloseForTheWindowAsked) {
  ASSERT_TRUE(views_->create_window(listening_window("inspected")));
  ASSERT_TRUE(views_->create_window(listening_window("other")));
  if (!build_info::developer_tools()) {
    const Status refused = control_->toggle_devtools("inspected");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kNoDeveloperTools);
    return;
  }
  auto open = [this](std::string_view label) {
    return webkit_web_inspector_get_web_view(webkit_web_view_get_inspector(views_->web_view(label))) != nullptr;
  };
  ASSERT_TRUE(control_->toggle_devtools("inspected"));
  EXPECT_TRUE(pump_until([&] { return open("inspected"); }, std::chrono::seconds(10)));
  EXPECT_FALSE(open("other"));
  ASSERT_TRUE(control_->toggle_devtools("inspected"));
  EXPECT_TRUE(pump_until([&] { return !open("inspected"); }, std::chrono::seconds(10)));
}

// ---- events between pages ------------------------------------------------------------

TEST_F(WindowServicesTest, RelayedEventsAndChannelMessagesReachOnlyTheTargetWindowsPages) {
  ASSERT_TRUE(views_->create_window(listening_window("overlay")));
  ASSERT_TRUE(views_->create_window(listening_window("main")));
  ASSERT_TRUE(pump_until([&] { return calls("ready").size() == 2; }));
  GtkPageRelay relay(views_);

  // Sent from another thread, as the page commands run.
  auto sender = spawn_named("test-relay", [&] {
    EXPECT_TRUE(relay.relay("open-section", EventTarget::window("main"), R"({"section":"history"})"));
    EXPECT_TRUE(relay.relay("open-section", EventTarget::window("nobody"), "1"));
    EXPECT_TRUE(relay.relay("open-section", EventTarget::all_windows(), "[2]"));
    EXPECT_TRUE(relay.relay("closed-section", EventTarget::all_windows(), "3"));  // nobody listens
    // Each window's channels are numbered apart: the main page hears none
    // of the overlay's, and its own starts at 0.
    EXPECT_TRUE(relay.send_to_channel("overlay", 5, R"({"type":"any","paths":[]})"));
    EXPECT_TRUE(relay.send_to_channel("overlay", 5, "4"));
    EXPECT_TRUE(relay.send_to_channel("main", 5, "5"));
    EXPECT_TRUE(relay.send_to_channel("main", 6, "6"));  // the page made no such channel
    EXPECT_TRUE(relay.end_channel("overlay", 5));
    EXPECT_TRUE(relay.send_to_channel("overlay", 5, "7"));  // the page let it go at the end
  });
  ASSERT_TRUE(sender);
  ASSERT_TRUE(pump_until([&] { return calls("heard").size() >= 7; }));
  ASSERT_TRUE(sender->join());
  // Nothing more arrives once the loop has had a few turns more.
  pump_until([] { return false; }, std::chrono::milliseconds(200));

  const std::vector<HeardCall> expected = {
      {"main", "heard", R"({"event":"open-section","payload":{"section":"history"}})"},
      {"main", "heard", R"({"event":"open-section","payload":[2]})"},
      {"main", "heard", R"({"channel":{"index":0,"message":5}})"},
      {"overlay", "heard", R"({"event":"open-section","payload":[2]})"},
      {"overlay", "heard", R"({"channel":{"index":0,"message":{"type":"any","paths":[]}}})"},
      {"overlay", "heard", R"({"channel":{"index":1,"message":4}})"},
      {"overlay", "heard", R"({"channel":{"index":2,"end":true}})"},
  };
  auto heard = calls("heard");
  // The two pages' reports interleave in any way; each page's keep their order.
  std::stable_sort(heard.begin(), heard.end(), [](const auto& a, const auto& b) { return a.window < b.window; });
  EXPECT_EQ(heard, expected);
}

}  // namespace
}  // namespace murmex::platform::linux_desktop
