// What the windows' web views show and how their pages reach the program: the
// program hands the shell the source of its embedded pages, the files the
// pages may load by address (recordings), and the handler of the pages'
// calls. The shell names the calling window from the web view that carried
// the call, and the calling document's address from what that web view shows,
// never from anything the page sends. Events go to the pages through the
// EventSink (events.h) of the same back end.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace murmex::platform {

// One embedded file as the web view is to be given it.
struct WebAsset {
  std::string body;                     // as stored: Brotli-compressed when `brotli`
  std::string mime_type;                // "text/html", "application/javascript", ...
  bool brotli = false;                  // the body is Brotli-compressed ("Content-Encoding: br")
  std::string content_security_policy;  // sent with HTML pages; empty: none
};

// Looks up an application-relative path ("/", "/index.html", "/assets/x.js");
// none: not found.
using WebAssetSource = std::function<std::optional<WebAsset>(std::string_view path)>;

// The file the page's address (the part after the protocol) stands for, or
// the reason it is refused.
using WebFileResolver = std::function<Result<std::filesystem::path>(std::string_view address)>;

// One call from a page.
struct PageCallRequest {
  std::string window;   // label of the window whose web view carried the call
  std::string webview;  // label of that web view
  std::string command;  // "get_settings", "plugin:window|hide"
  std::string body;     // the arguments: JSON text, or raw bytes
  bool raw_body = false;
  // The address of the document that made the call, as its web view had it
  // when the call arrived. Only an address of the program's own pages
  // (is_own_page_address, page_navigation.h) reaches the program's commands;
  // left empty, the call comes from nowhere the program knows and is refused.
  std::string origin_url;
};

// Answers a call exactly once: `ok` with the result as JSON text, or not ok
// with the error as JSON text. May be called from any thread.
using PageReply = std::function<void(bool ok, std::string json)>;
using PageCallHandler = std::function<void(PageCallRequest request, PageReply reply)>;

class WebContent {
 public:
  virtual ~WebContent() = default;
  // Set once at start-up, before the first window is made.
  virtual void serve_assets(WebAssetSource source) = 0;
  virtual void serve_files(WebFileResolver resolver) = 0;
  virtual void handle_calls(PageCallHandler handler) = 0;
};

}  // namespace murmex::platform
