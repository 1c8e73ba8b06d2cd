// The simulated web views: keeps what the program hands the shell (its pages,
// its file resolver, its call handler) and lets a test play a page: load a
// page, ask for a file by address, or call a command from a window.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/web_content.h"

namespace murmex::platform::sim {

class SimWebContent final : public WebContent {
 public:
  void serve_assets(WebAssetSource source) override;
  void serve_files(WebFileResolver resolver) override;
  void handle_calls(PageCallHandler handler) override;

  // What a web view would be given for `path`; none when nothing serves pages.
  std::optional<WebAsset> load(std::string_view path) const;
  Result<std::filesystem::path> file(std::string_view address) const;

  struct Answer {
    bool ok = false;
    std::string json;
  };
  // A page of window `window` calls `command` with `body` and waits for the
  // answer (up to `limit`, a guard against a hung test). An error when no
  // handler is set or no answer came. The page is the program's own.
  Result<Answer> call(std::string_view window, std::string_view command, std::string body = "{}",
                      std::chrono::nanoseconds limit = std::chrono::seconds(10)) const;
  // The same from a document at `origin_url`, which a web view may have been
  // made to show.
  Result<Answer> call_from(std::string_view origin_url, std::string_view window, std::string_view command,
                           std::string body = "{}", std::chrono::nanoseconds limit = std::chrono::seconds(10)) const;

 private:
  mutable std::mutex mutex_;
  WebAssetSource source_;
  WebFileResolver resolver_;
  PageCallHandler handler_;
};

}  // namespace murmex::platform::sim
