#include "platform/linux/desktop/gtk_page_relay.h"

namespace murmex::platform::linux_desktop {

Status GtkPageRelay::relay(std::string_view event, const EventTarget& target, std::string payload_json) {
  // The pages' names need no channel of their own on this side: the page
  // script hands any name to the listeners that asked for it.
  return views_->emit_named(event, target, std::move(payload_json));
}

}  // namespace murmex::platform::linux_desktop
