// The web views of the program's windows on WebView2, one controller per
// window, with what they show and how their pages call the program:
// - pages come from the own-page scheme (murmex://localhost/<path>, the
//   addresses of page_navigation.h), registered with the engine as a secure
//   scheme and answered through WebResourceRequested from the
//   WebAssetSource (webview2_protocol.h: Content-Encoding br, the CSP
//   header on HTML); files from the "asset" scheme and the WebFileResolver;
// - NavigationStarting and NewWindowRequested refuse every address that is
//   not an own page (decide_navigation): no foreign page ever gets the
//   bridge; a web link the user follows goes to the link opener;
// - the page script (page_script.h) is added for every document and keeps
//   to the own origin itself; calls arrive by WebMessageReceived, the origin
//   taken from the sender's Source, never from the message, the window's
//   label from the controller that carried it;
// - answers and events go back as scripts run in the page.
// The engine needs the WebView2 runtime, which is a separate install: where
// it is missing (under wine, for one) opening a view fails with an error
// that says so.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/served_pages.h"
#include "platform/web_content.h"
#include "platform/windows/win32_windows.h"
#include "platform/windows/windows_main_thread.h"

namespace murmex::platform::windows {

// The installed runtime's version, or the error that names what is missing
// (the loader beside the program, or the runtime itself).
Result<std::string> webview2_runtime_version();

class WebView2Pages final : public WebContent, public std::enable_shared_from_this<WebView2Pages> {
 public:
  // The web views keep their data (storage, cache) in `data_directory`
  // unless a window names a folder of its own.
  static std::shared_ptr<WebView2Pages> create(std::shared_ptr<MainThread> main, std::filesystem::path data_directory);
  ~WebView2Pages() override;

  // WebContent
  void serve_assets(WebAssetSource source) override;
  void serve_files(WebFileResolver resolver) override;
  void handle_calls(PageCallHandler handler) override;

  // Hands an address the user followed a link to to the system's browser.
  // Without one, such links are refused like any other foreign address.
  void open_links_with(LinkOpener opener);

  // The view of `window` showing the page of `options`, once the page has
  // loaded (main thread, waiting in the message loop); the factory of
  // Win32Windows.
  Result<std::unique_ptr<PageView>> open(HWND window, const WindowOptions& options);
  PageViewFactory factory();

 private:
  struct Environments;
  WebView2Pages(std::shared_ptr<MainThread> main, std::filesystem::path data_directory);

  std::shared_ptr<MainThread> main_;
  std::filesystem::path data_directory_;
  std::shared_ptr<ServedPages> served_;
  std::unique_ptr<Environments> environments_;  // main thread only
};

}  // namespace murmex::platform::windows
