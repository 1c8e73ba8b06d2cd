// What a web-view back end serves its pages: the embedded pages, the files
// they may load by address, the handler of their calls and the opener of the
// links they follow out of the program. The program sets each once at
// start-up; the engine's callbacks read them on the threads they run on, and
// may still hold them after the views are gone, so the back ends share one of
// these with their callbacks and each read takes a copy under the lock.
#pragma once

#include <functional>
#include <mutex>
#include <string_view>

#include "common/result.h"
#include "platform/web_content.h"

namespace murmex::platform {

// Hands an address the user followed a link to to the system's browser.
using LinkOpener = std::function<Status(std::string_view address)>;

class ServedPages {
 public:
  void serve_assets(WebAssetSource source) { set(assets_, std::move(source)); }
  void serve_files(WebFileResolver resolver) { set(files_, std::move(resolver)); }
  void handle_calls(PageCallHandler handler) { set(calls_, std::move(handler)); }
  void open_links_with(LinkOpener opener) { set(links_, std::move(opener)); }

  WebAssetSource assets() const { return get(assets_); }
  WebFileResolver files() const { return get(files_); }
  PageCallHandler calls() const { return get(calls_); }
  LinkOpener links() const { return get(links_); }

 private:
  template <typename T>
  void set(T& member, T value) {
    std::lock_guard lock(mutex_);
    member = std::move(value);
  }
  template <typename T>
  T get(const T& member) const {
    std::lock_guard lock(mutex_);
    return member;
  }

  mutable std::mutex mutex_;
  WebAssetSource assets_;
  WebFileResolver files_;
  PageCallHandler calls_;
  LinkOpener links_;
};

}  // namespace murmex::platform
