// What the web views answer and take from pages, without the engine: the
// own pages and files they serve, and the calls they hand the program.
#include "platform/windows/webview2_protocol.h"

#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/testing/private_files.h"
#include "common/testing/test_files.h"

namespace murmex::platform::windows {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

WebAssetSource pages() {
  return [](std::string_view path) -> std::optional<WebAsset> {
    if (path == "/" || path == "/src/overlay/index.html")
      return WebAsset{"<compressed>", "text/html", true, "default-src 'self'"};
    if (path == "/assets/app v2.js") return WebAsset{"let x;", "application/javascript", false, ""};
    if (path == "/throws") throw std::runtime_error("the table is damaged");
    return std::nullopt;
  };
}

TEST(WindowsWebViewProtocol, OwnPagesAreServedWithTheirHeadersAndNothingElseIs) {
  struct Case {
    const char* address;
    int status;
    std::vector<std::string> headers;  // each present
    std::vector<std::string> absent;
    std::string body;
  };
  const Case cases[] = {
      {"murmex://localhost/src/overlay/index.html?mode=compact#top",
       200,
       {"Content-Type: text/html", "Content-Encoding: br", "Content-Security-Policy: default-src 'self'"},
       {},
       "<compressed>"},
      {"murmex://localhost", 200, {"Content-Type: text/html"}, {}, "<compressed>"},
      {"murmex://localhost/assets/app%20v2.js",
       200,
       {"Content-Type: application/javascript"},
       {"Content-Encoding", "Content-Security-Policy"},
       "let x;"},
      {"murmex://localhost/missing.js", 404, {}, {"Content-Security-Policy"}, "not found: /missing.js"},
      {"murmex://localhost/throws", 500, {}, {}, "serving /throws failed: the table is damaged"},
      {"murmex://localhost/a%00b", 404, {}, {}, "not found: (undecodable path)"},
      // Another host of the scheme is a deep link, no page.
      {"murmex://import?url=https://example.com", 404, {}, {}, "not one of the program's pages"},
      {"murmex://localhost.example/src/overlay/index.html", 404, {}, {}, "not one of the program's pages"},
      {"murmex://user@localhost/", 404, {}, {}, "not one of the program's pages"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const SchemeResponse response = own_page_response(c.address, pages());
    EXPECT_EQ(response.status, c.status);
    for (const auto& header : c.headers) EXPECT_THAT(response.headers, HasSubstr(header));
    for (const auto& header : c.absent) EXPECT_THAT(response.headers, Not(HasSubstr(header)));
    EXPECT_EQ(response.body, c.body);
    EXPECT_TRUE(response.file.empty());
  }
}

TEST(WindowsWebViewProtocol, FilesComeFromTheResolverWholeOrInTheRangeAskedFor) {
  test_support::ScratchDir dir("murmex_served");
  const auto recording = dir.path() / "Aufnahme 1.WAV";
  test_support::write_file(recording, "0123456789");
  std::string asked;
  const WebFileResolver resolver = [&](std::string_view address) -> Result<std::filesystem::path> {
    asked = std::string(address);
    if (address == "secret.txt") return make_error("not a recording");
    if (address == "gone.wav") return dir.path() / "gone.wav";
    return recording;
  };

  auto whole = file_response("asset://localhost/Aufnahme%201.WAV", std::nullopt, resolver);
  EXPECT_EQ(asked, "Aufnahme 1.WAV");
  EXPECT_EQ(whole.status, 200);
  EXPECT_THAT(whole.headers, HasSubstr("Content-Type: audio/wav"));
  EXPECT_THAT(whole.headers, HasSubstr("Content-Length: 10"));
  EXPECT_THAT(whole.headers, HasSubstr("Access-Control-Allow-Origin: murmex://localhost"));
  EXPECT_EQ(whole.file, recording);
  EXPECT_EQ(whole.file_offset, 0u);
  EXPECT_EQ(whole.file_length, 10u);

  auto part = file_response("asset://localhost/x.wav", "bytes=2-5", resolver);
  EXPECT_EQ(part.status, 206);
  EXPECT_THAT(part.headers, HasSubstr("Content-Range: bytes 2-5/10"));
  EXPECT_EQ(part.file_offset, 2u);
  EXPECT_EQ(part.file_length, 4u);

  auto beyond = file_response("asset://localhost/x.wav", "bytes=20-", resolver);
  EXPECT_EQ(beyond.status, 416);
  EXPECT_TRUE(beyond.file.empty());

  auto refused = file_response("asset://localhost/secret.txt", std::nullopt, resolver);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body, "not a recording");
  EXPECT_EQ(file_response("asset://localhost/gone.wav", std::nullopt, resolver).status, 404);
  EXPECT_EQ(file_response("asset://elsewhere/x.wav", std::nullopt, resolver).status, 404);
  EXPECT_EQ(file_response("asset://localhost/x.wav", std::nullopt, WebFileResolver{}).status, 501);
}

TEST(WindowsWebViewProtocol, OnlyWellFormedCallsArePassedOn) {
  auto call = parse_page_call(R"({"id":7,"command":"get_settings","body":"{\"a\":1}","raw":false})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->id, 7u);
  EXPECT_EQ(call->command, "get_settings");
  EXPECT_EQ(call->body, R"({"a":1})");
  EXPECT_FALSE(call->raw);

  // Bytes travel in base64, as the page's btoa writes them.
  auto bytes = parse_page_call(R"({"id":1,"command":"save_wav","body":"AP8/+w==","raw":true})");
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(bytes->raw);
  EXPECT_EQ(bytes->body, std::string("\x00\xff\x3f\xfb", 4));

  for (const char* bad : {
           R"([1,"get_settings","{}"])",
           R"({"id":0,"command":"c","body":"{}"})",
           R"({"id":1.5,"command":"c","body":"{}"})",
           R"({"id":9007199254740992,"command":"c","body":"{}"})",
           R"({"id":"1","command":"c","body":"{}"})",
           R"({"id":1,"body":"{}"})",
           R"({"id":1,"command":"c","body":{}})",
           R"({"id":1,"command":"c","body":"{}","raw":"yes"})",
           R"({"id":1,"command":"c","body":"not base64!","raw":true})",
           "not json",
       }) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_page_call(bad));
  }
}

TEST(WindowsWebViewProtocol, ACallNamesTheWindowThatCarriedItAndTheDocumentItShowed) {
  const PageCallMessage message{3, "plugin:window|hide", "{}", false};
  const PageCallRequest own =
      page_call_request("recording_overlay", "murmex://localhost/src/overlay/index.html", message);
  EXPECT_EQ(own.window, "recording_overlay");
  EXPECT_EQ(own.webview, "recording_overlay");
  EXPECT_EQ(own.command, "plugin:window|hide");
  EXPECT_EQ(own.origin_url, "murmex://localhost/src/overlay/index.html");
  // Whatever a foreign document posts, it comes from nowhere the program knows.
  for (const char* shown : {"https://example.com/", "murmex://localhost.example/", "file:///C:/x.html", ""}) {
    SCOPED_TRACE(shown);
    EXPECT_EQ(page_call_request("main", shown, message).origin_url, "");
  }
}

}  // namespace
}  // namespace murmex::platform::windows
