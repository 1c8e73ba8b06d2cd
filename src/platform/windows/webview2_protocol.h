// What the WebView2 web views exchange with the program, apart from the
// engine itself, so every rule of the trust boundary is plain code:
// - the answer to a request of the own-page scheme (murmex://localhost/...),
//   from the WebAssetSource: status, the response headers the engine is
//   handed (Content-Type, Content-Encoding br for compressed assets, the
//   HTML pages' Content-Security-Policy) and the body;
// - the answer to a request of the file scheme (asset://localhost/...)
//   from the WebFileResolver, whole or the byte range asked for;
// - a page's call as the engine hands it over (the message's JSON), turned
//   into the program's request: the window and the document's address come
//   from the view that carried it, never from the message.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/web_content.h"

namespace murmex::platform::windows {

// The own pages' scheme and the files' one, as the engine is told of them.
inline constexpr std::string_view kPageScheme = "murmex";
inline constexpr std::string_view kFileScheme = "asset";

struct SchemeResponse {
  int status = 200;
  std::string reason = "OK";
  // "Name: value" lines joined by CRLF, as the engine takes them.
  std::string headers;
  std::string body;
  // For a file: the file and the part of it that is the body (read by the
  // caller, which streams it), else empty.
  std::filesystem::path file;
  std::uint64_t file_offset = 0;
  std::uint64_t file_length = 0;
};

// The page at `address` (the full request address) from `source`: 404 for
// an address that is not the program's own page or not found, 500 when the
// source fails.
SchemeResponse own_page_response(std::string_view address, const WebAssetSource& source);

// The file `address` (asset://localhost/<address>) stands for, through
// `resolver`, with `range` the request's Range header: 403 with the
// resolver's reason when it refuses, 404 when it cannot be read.
SchemeResponse file_response(std::string_view address, std::optional<std::string_view> range,
                             const WebFileResolver& resolver);

// One call as a page's script posts it ({id, command, body, raw}); none for
// anything else (a page cannot make the program act on a malformed message).
struct PageCallMessage {
  std::uint64_t id = 0;
  std::string command;
  std::string body;  // the raw bytes already decoded when `raw`
  bool raw = false;
};
std::optional<PageCallMessage> parse_page_call(std::string_view message_json);

// The program's request for `message`, carried by the view of window
// `window` while it showed `shown` (the engine's Source of the sender). A
// document that is not the program's own page gets an empty origin, which
// the program refuses.
PageCallRequest page_call_request(std::string_view window, std::string_view shown, PageCallMessage message);

}  // namespace murmex::platform::windows
