#include "platform/sim/sim_web_content.h"

#include <condition_variable>
#include <memory>

#include "platform/page_navigation.h"

namespace murmex::platform::sim {

void SimWebContent::serve_assets(WebAssetSource source) {
  std::lock_guard lock(mutex_);
  source_ = std::move(source);
}

void SimWebContent::serve_files(WebFileResolver resolver) {
  std::lock_guard lock(mutex_);
  resolver_ = std::move(resolver);
}

void SimWebContent::handle_calls(PageCallHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::optional<WebAsset> SimWebContent::load(std::string_view path) const {
  WebAssetSource source;
  {
    std::lock_guard lock(mutex_);
    source = source_;
  }
  if (!source) return std::nullopt;
  return source(path);
}

Result<std::filesystem::path> SimWebContent::file(std::string_view address) const {
  WebFileResolver resolver;
  {
    std::lock_guard lock(mutex_);
    resolver = resolver_;
  }
  if (!resolver) return Error{"no files are served to the pages"};
  return resolver(address);
}

Result<SimWebContent::Answer> SimWebContent::call(std::string_view window, std::string_view command,
                                                  std::string body, std::chrono::nanoseconds limit) const {
  return call_from(own_page_address("/"), window, command, std::move(body), limit);
}

Result<SimWebContent::Answer> SimWebContent::call_from(std::string_view origin_url, std::string_view window,
                                                       std::string_view command, std::string body,
                                                       std::chrono::nanoseconds limit) const {
  PageCallHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = handler_;
  }
  if (!handler) return Error{"no handler takes the pages' calls"};
  struct Slot {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<Answer> answer;
    int replies = 0;
  };
  auto slot = std::make_shared<Slot>();
  PageCallRequest request{std::string(window), std::string(window), std::string(command), std::move(body), false,
                          std::string(origin_url)};
  handler(std::move(request), [slot](bool ok, std::string json) {
    std::lock_guard lock(slot->mutex);
    if (++slot->replies == 1) slot->answer = Answer{ok, std::move(json)};
    slot->cv.notify_all();
  });
  std::unique_lock lock(slot->mutex);
  if (!slot->cv.wait_for(lock, limit, [&] { return slot->answer.has_value(); }))
    return Error{"the call was not answered"};
  if (slot->replies > 1) return Error{"the call was answered more than once"};
  return *slot->answer;
}

}  // namespace murmex::platform::sim
