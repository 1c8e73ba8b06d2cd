// Events one page sends to the others, delivered as the web views deliver
// the program's own events: the listeners of the target windows' pages
// receive them. A window that does not exist receives nothing.
#pragma once

#include <memory>

#include "platform/linux/desktop/web_views.h"
#include "platform/page_relay.h"

namespace murmex::platform::linux_desktop {

class GtkPageRelay final : public PageRelay {
 public:
  explicit GtkPageRelay(std::shared_ptr<GtkWebViews> views) : views_(std::move(views)) {}
  // Queued for the main thread, not waited for; fails once the loop has ended.
  Status relay(std::string_view event, const EventTarget& target, std::string payload_json) override;

 private:
  std::shared_ptr<GtkWebViews> views_;
};

}  // namespace murmex::platform::linux_desktop
