#include "platform/linux/x11/x11_services.h"

#include "common/log.h"
#include "platform/linux/x11/own_input.h"
#include "platform/linux/x11/x11_clipboard.h"
#include "platform/linux/x11/x11_key_synthesis.h"
#include "platform/linux/x11/x11_raw_input.h"
#include "platform/linux/x11/x11_window_focus.h"

namespace murmex::platform::x11 {
namespace {

constexpr const char* kTarget = "murmex_app_lib::platform";

template <typename Service, typename Made>
void take(std::shared_ptr<Service>& member, Made made, const char* what) {
  if (made) {
    member = std::move(made).value();
  } else {
    LOG_WARN(kTarget, "{} is not available: {}", what, made.error());
  }
}

}  // namespace

void install_x11_services(Platform& platform, const std::string& display, PostToMain post) {
  auto ledger = std::make_shared<OwnInputLedger>();
  take(platform.global_shortcuts, X11GlobalShortcuts::start(display, std::move(post), ledger), "global shortcuts");
  take(platform.key_synthesis, X11KeySynthesizer::open(display, ledger), "keyboard input synthesis");
  take(platform.clipboard, X11Clipboard::open(display), "the clipboard");
  take(platform.window_focus, X11WindowFocus::open(display), "the window focus");
  // Their connections are made by the threads that use them; a server
  // without XInput2 fails there, with the reason.
  platform.input_hooks = std::make_shared<X11InputHooks>(display, ledger);
  platform.raw_input = std::make_shared<X11RawInput>(display, ledger);
}

}  // namespace murmex::platform::x11
