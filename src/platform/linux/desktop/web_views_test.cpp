// What a window's web view lets in: only the program's own pages are shown,
// a web link the user follows goes to the system's browser, a document from
// anywhere else gets no call channel and its calls say where it is, and the
// web views' folders are the user's alone.
#include "platform/linux/desktop/web_views.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "common/testing/http_test_server.h"
#include "common/testing/log_capture.h"
#include "common/testing/private_files.h"
#include "platform/linux/desktop/testing/desktop_session.h"
#include "platform/linux/desktop/testing/fake_pointer.h"

namespace murmex::platform::linux_desktop {
namespace {

using test_support::DesktopSession;
using test_support::pump_until;

constexpr const char* kTrustPolicy = "default-src 'self'; script-src 'self'";

// Two links to the web, each a full-width band 80 px high from the top of
// the page: one for this window, one asking for a window of its own.
constexpr const char* kLinksPage = R"(<!doctype html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="/trust.css"></head><body>
<a id="here" href="{web}/followed">here</a><a id="away" href="{web}/new-window" target="_blank">away</a>
<script src="{script}"></script></body></html>)";
constexpr const char* kLinksStyle = "body{margin:0} a{display:block;height:80px;font:20px sans-serif}";
constexpr const char* kLinksScript = "window.__MURMEX_IPC__.invoke('ready', {});";
constexpr const char* kClickingScript = "document.getElementById('here').click();";

// A page of somewhere else, which posts to the call channel directly, as the
// script the program's pages get would.
constexpr const char* kForeignPage = R"(<!doctype html><html><body><script>
window.webkit.messageHandlers.murmex.postMessage(
    {id: 1, command: 'foreign', body: JSON.stringify({bridge: typeof window.__MURMEX_IPC__}), raw: false});
</script></body></html>)";

// A page that plays recordings from the file scheme as the program's pages
// do (read through the scheme, played from the page's copy), and fetches a
// part of one, reporting each step as it happens.
constexpr const char* kPlayingPage = R"(<!doctype html><html><head><meta charset="utf-8"></head><body>
<script src="/playing.js"></script></body></html>)";
constexpr const char* kPlayingPolicy =
    "default-src 'self'; script-src 'self'; media-src 'self' asset: blob:; connect-src 'self' asset:";
constexpr const char* kPlayingScript = R"(
const say = (what, detail) => window.__MURMEX_IPC__.invoke('played', {what, detail: String(detail)});
const address = (name) => 'asset://localhost/' + encodeURIComponent(name);
const play = (name) => {
  const audio = document.createElement('audio');
  // No one pressed play: only silent playback may start by itself.
  audio.muted = true;
  audio.addEventListener('canplay', () => {
    say(name + ':canplay', audio.duration.toFixed(2));
    audio.play().catch((e) => say(name + ':refused', e.name));
  }, {once: true});
  audio.addEventListener('ended', () => say(name + ':ended', audio.currentTime.toFixed(2)));
  audio.addEventListener('error', () => say(name + ':error', audio.error ? audio.error.code : 0));
  document.body.appendChild(audio);
  fetch(address(name))
    .then((r) => r.ok ? r.blob() : Promise.reject(r.status))
    .then((blob) => { say(name + ':read', blob.type + ' ' + blob.size); audio.src = URL.createObjectURL(blob); })
    .catch((e) => say(name + ':unread', e instanceof TypeError ? 'TypeError' : e));
};
play('take one.wav');
play('elsewhere.wav');
fetch(address('take one.wav'), {headers: {Range: 'bytes=40-59'}})
  .then(async (r) => say('part', [r.status, r.headers.get('Content-Range'), r.headers.get('Accept-Ranges'),
                                  (await r.arrayBuffer()).byteLength].join(' ')))
  .catch((e) => say('part', 'failed ' + e));
)";

// A 16-bit mono WAV of `samples` samples of a quiet tone at `rate` Hz.
std::string playback_wav(std::uint32_t rate, std::uint32_t samples) {
  std::string out;
  const auto put = [&out](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  };
  out += "RIFF";
  put(36 + samples * 2, 4);
  out += "WAVEfmt ";
  put(16, 4);
  put(1, 2);  // PCM
  put(1, 2);  // mono
  put(rate, 4);
  put(rate * 2, 4);
  put(2, 2);
  put(16, 2);
  out += "data";
  put(samples * 2, 4);
  for (std::uint32_t i = 0; i < samples; ++i)
    put(static_cast<std::uint16_t>(static_cast<std::int16_t>((i % 40 < 20) ? 2000 : -2000)), 2);
  return out;
}

struct TrustCall {
  std::string command;
  std::string body;
  std::string origin_url;
};

class WebViewTrustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    bool skip = false;
    session_ = DesktopSession::get(why, skip);
    if (!session_ && skip) GTEST_SKIP() << why;
    ASSERT_NE(session_, nullptr) << why;
    web_.route("/foreign", test_support::answer(200, "OK", kForeignPage, {{"Content-Type", "text/html"}}));
    views_ = GtkWebViews::create(session_->desktop().main);
    views_->serve_assets([web = web_.base_url()](std::string_view path) -> std::optional<WebAsset> {
      if (path == "/links.html" || path == "/on-load.html")
        return WebAsset{fmt::format(kLinksPage, fmt::arg("web", web),
                                    fmt::arg("script", path == "/links.html" ? "/ready.js" : "/clicking.js")),
                        "text/html", false, kTrustPolicy};
      if (path == "/trust.css") return WebAsset{kLinksStyle, "text/css", false, ""};
      if (path == "/ready.js") return WebAsset{kLinksScript, "application/javascript", false, ""};
      if (path == "/clicking.js") return WebAsset{kClickingScript, "application/javascript", false, ""};
      if (path == "/playing.html") return WebAsset{kPlayingPage, "text/html", false, kPlayingPolicy};
      if (path == "/playing.js") return WebAsset{kPlayingScript, "application/javascript", false, ""};
      return std::nullopt;
    });
    views_->handle_calls([this](PageCallRequest request, PageReply reply) {
      std::lock_guard lock(mutex_);
      calls_.push_back({request.command, request.body, request.origin_url});
      reply(true, "null");
    });
    views_->open_links_with([this](std::string_view address) -> Status {
      std::lock_guard lock(mutex_);
      opened_.emplace_back(address);
      return {};
    });
  }

  void TearDown() override { views_.reset(); }

  WindowOptions links_window(std::string label) const {
    WindowOptions options;
    options.label = std::move(label);
    options.page = "links.html";
    options.title = "Murmex trust";
    options.inner_size = {400, 200};
    options.position = LogicalPosition{0, 0};
    options.decorations = false;
    options.data_directory = session_->scratch() / "trustdata";
    return options;
  }

  std::vector<TrustCall> calls(std::string_view command) {
    std::lock_guard lock(mutex_);
    std::vector<TrustCall> out;
    for (const auto& call : calls_)
      if (call.command == command) out.push_back(call);
    return out;
  }
  std::vector<std::string> opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  std::string shown(std::string_view label) const {
    const char* uri = webkit_web_view_get_uri(views_->web_view(label));
    return uri ? uri : "";
  }

  DesktopSession* session_ = nullptr;
  test_support::TestHttpServer web_;
  std::shared_ptr<GtkWebViews> views_;
  std::mutex mutex_;
  std::vector<TrustCall> calls_;
  std::vector<std::string> opened_;
};

TEST_F(WebViewTrustTest, AWindowShowsOnlyItsOwnPagesAndHandsLinksTheUserFollowsToTheBrowser) {
  ASSERT_TRUE(views_->create_window(links_window("trusted")));
  ASSERT_TRUE(pump_until([&] { return calls("ready").size() == 1; }));
  ASSERT_EQ(shown("trusted"), "murmex://localhost/links.html");
  // The page's own calls name its own page.
  EXPECT_EQ(calls("ready")[0].origin_url, "murmex://localhost/links.html");

  log::ScopedCapture logs;
  const std::string refused = "window \"trusted\" refused ";
  const std::string web = web_.base_url();
  WebKitWebView* view = views_->web_view("trusted");
  // Each refusal as it is asked for; the page stays.
  std::size_t seen = 0;
  const auto expect_refusal = [&](const std::string& logged) {
    ASSERT_TRUE(pump_until([&] { return logs->starting_with(refused).size() > seen; })) << "not refused: " << logged;
    const auto lines = logs->starting_with(refused);
    ASSERT_EQ(lines.size(), seen + 1);
    EXPECT_EQ(lines.back().message, refused + logged);
    seen = lines.size();
  };
  // What a page made to misbehave tries.
  const std::pair<std::string, std::string> attempts[] = {
      {fmt::format("location.href = '{}/location';", web), "a navigation to " + web},
      {fmt::format("const f = document.createElement('form'); f.method = 'post'; f.action = '{}/form';"
                   "document.body.appendChild(f); f.submit();",
                   web),
       "a navigation to " + web},
      {"location.href = 'murmex://evil-host/links.html';", "a navigation to murmex://evil-host"},
  };
  for (const auto& [script, logged] : attempts) {
    SCOPED_TRACE(script);
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    expect_refusal(logged);
  }
  // A link a script clicks while the page loads, with nobody's click behind it.
  webkit_web_view_load_uri(view, "murmex://localhost/on-load.html");
  expect_refusal("a navigation to " + web);
  EXPECT_TRUE(opened().empty());

  // The engine takes what the program runs in a page for the user's doing,
  // as it does a click handler's: a window the page opens then is a link to
  // follow, in the browser.
  webkit_web_view_evaluate_javascript(view, fmt::format("window.open('{}/popup');", web).c_str(), -1, nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(pump_until([&] { return opened().size() == 1; }));
  // The user's own clicks on the two links: both go to the browser.
  test_support::FakePointer pointer;
  for (int y : {40, 120}) {
    const std::size_t before = opened().size();
    pointer.move_to(200, y);
    pointer.press(true);
    pointer.press(false);
    ASSERT_TRUE(pump_until([&] { return opened().size() > before; })) << "no link opened from a click at y " << y;
  }
  EXPECT_EQ(opened(), (std::vector<std::string>{web + "/popup", web + "/followed", web + "/new-window"}));

  EXPECT_EQ(logs->starting_with(refused).size(), seen);
  EXPECT_EQ(shown("trusted"), "murmex://localhost/on-load.html");
  EXPECT_EQ(web_.request_count(), 0u) << "the window went to the web";
}

// Should a document from elsewhere ever get into a window, it gets no call
// channel of the program's, and what it posts to the channel's message
// handler names the address it is at, so the program refuses it.
TEST_F(WebViewTrustTest, AForeignDocumentGetsNoBridgeAndItsCallsCarryItsAddress) {
  ASSERT_TRUE(views_->create_window(links_window("entered")));
  ASSERT_TRUE(pump_until([&] { return calls("ready").size() == 1; }));
  WebKitWebView* view = views_->web_view("entered");
  // The navigation policy set aside, as if the engine had let it through.
  const gulong policy = g_signal_handler_find(view, G_SIGNAL_MATCH_ID, g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW),
                                              0, nullptr, nullptr, nullptr);
  ASSERT_NE(policy, 0u);
  g_signal_handler_block(view, policy);
  // The own scheme's other hosts serve nothing.
  bool failed = false;
  const gulong watch = g_signal_connect(view, "load-failed",
                                        G_CALLBACK((+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer flag) -> gboolean {
                                          *static_cast<bool*>(flag) = true;
                                          return TRUE;  // no error page, which would load in place of the next
                                        })),
                                        &failed);
  webkit_web_view_load_uri(view, "murmex://evil-host/links.html");
  EXPECT_TRUE(pump_until([&] { return failed; })) << "another host of the own scheme was served";
  g_signal_handler_disconnect(view, watch);
  EXPECT_EQ(calls("ready").size(), 1u);

  const std::string foreign = web_.url("/foreign");
  webkit_web_view_load_uri(view, foreign.c_str());
  ASSERT_TRUE(pump_until([&] { return calls("foreign").size() == 1; })) << "the foreign page did not post";
  const auto call = calls("foreign")[0];
  EXPECT_EQ(call.body, R"({"bridge":"undefined"})");
  EXPECT_EQ(call.origin_url, foreign);
}

TEST_F(WebViewTrustTest, TheWebViewsFoldersAreTheUsersAlone) {
  const auto folder = session_->scratch() / "private-webdata";
  // Left open by an earlier release.
  std::filesystem::create_directories(folder / "data");
  std::filesystem::permissions(folder, std::filesystem::perms(0755));
  std::filesystem::permissions(folder / "data", std::filesystem::perms(0755));
  WindowOptions options = links_window("private");
  options.data_directory = folder;
  ASSERT_TRUE(views_->create_window(options));
  ASSERT_TRUE(pump_until([&] { return calls("ready").size() == 1; }));
  for (const auto& made : {folder, folder / "data", folder / "cache"})
    EXPECT_EQ(test_support::permission_bits(made), "0700") << made;
}

TEST_F(WebViewTrustTest, ARecordingFromTheFileSchemePlaysToItsEndAndOnlyTheResolversFilesAreServed) {
  const auto folder = session_->scratch() / "recordings";
  std::filesystem::create_directories(folder);
  const std::string wav = playback_wav(16000, 8000);  // half a second
  {
    std::ofstream out(folder / "take one.wav", std::ios::binary);
    out << wav;
  }
  std::vector<std::string> asked;
  views_->serve_files([&, folder](std::string_view address) -> Result<std::filesystem::path> {
    {
      std::lock_guard lock(mutex_);
      asked.emplace_back(address);
    }
    if (address == "take one.wav") return folder / "take one.wav";
    return Error{"not a recording"};
  });
  WindowOptions options = links_window("playing");
  options.page = "playing.html";
  ASSERT_TRUE(views_->create_window(options));
  const auto said = [&](std::string_view what) -> std::optional<std::string> {
    for (const auto& call : calls("played"))
      if (call.body.find(fmt::format(R"("what":"{}")", what)) != std::string::npos) return call.body;
    return std::nullopt;
  };
  const auto all_said = [&] {
    std::string out;
    for (const auto& call : calls("played")) out += call.body + "\n";
    return out;
  };
  ASSERT_TRUE(pump_until([&] { return said("take one.wav:ended") || said("take one.wav:error"); }))
      << "the recording neither played nor failed:\n" << all_said();
  EXPECT_EQ(said("take one.wav:read").value_or(""),
            fmt::format(R"({{"what":"take one.wav:read","detail":"audio/wav {}"}})", wav.size()));
  EXPECT_EQ(said("take one.wav:canplay").value_or(""), R"({"what":"take one.wav:canplay","detail":"0.50"})");
  EXPECT_EQ(said("take one.wav:ended").value_or(""), R"({"what":"take one.wav:ended","detail":"0.50"})")
      << all_said();
  // The resolver refused the other: nothing of it reaches the page.
  ASSERT_TRUE(pump_until([&] { return said("elsewhere.wav:unread").has_value(); })) << all_said();
  EXPECT_EQ(*said("elsewhere.wav:unread"), R"({"what":"elsewhere.wav:unread","detail":"TypeError"})");
  EXPECT_FALSE(said("elsewhere.wav:read"));
  // A part, as a media back end asks for one.
  ASSERT_TRUE(pump_until([&] { return said("part").has_value(); })) << all_said();
  EXPECT_EQ(*said("part"), fmt::format(R"({{"what":"part","detail":"206 bytes 40-59/{} bytes 20"}})", wav.size()));
  std::lock_guard lock(mutex_);
  EXPECT_EQ(asked, (std::vector<std::string>{"take one.wav", "elsewhere.wav", "take one.wav"})) << "asked in another order";
}

}  // namespace
}  // namespace murmex::platform::linux_desktop
