#include "delivery/clipboard_paste.h"

#include <chrono>
#include <vector>

#include "common/log.h"
#include "delivery/synthetic_input.h"
#include "platform/clipboard.h"
#include "settings/settings_service.h"

namespace murmex::delivery {
namespace {

using platform::keys::kControl;
using platform::keys::kInsert;
using platform::keys::kShift;
constexpr std::uint16_t kV = platform::keys::letter('v');

void wait_ms(const AppHandle& app, std::uint64_t ms) { app.clock().sleep_for(std::chrono::milliseconds(ms)); }

// One modifier of a shortcut with the messages of its press and release.
struct Modifier {
  std::uint16_t key;
  const char* press_error;
  const char* release_error;
};
constexpr Modifier kControlModifier{kControl, "Failed to press modifier key: {}", "Failed to release modifier key: {}"};
constexpr Modifier kShiftModifier{kShift, "Failed to press Shift key: {}", "Failed to release Shift key: {}"};

struct Shortcut {
  std::vector<Modifier> modifiers;  // pressed in order, released in reverse
  std::uint16_t key = 0;
  const char* click_error = "";
};

// Presses the modifiers, clicks the key, holds the modifiers a moment and
// releases them. A failing step ends the sequence; whatever modifier is down
// then is released again so the user's keyboard is not left with Ctrl held.
Status send_shortcut(platform::KeySynthesizer& keys, const Shortcut& shortcut, const AppHandle& app) {
  std::size_t down = 0;
  auto release_pressed = [&] {
    while (down > 0) (void)keys.release(shortcut.modifiers[--down].key);
  };
  for (const auto& modifier : shortcut.modifiers) {
    if (auto pressed = keys.press(modifier.key); !pressed) {
      release_pressed();
      return Error{fmt::format(fmt::runtime(modifier.press_error), pressed.error())};
    }
    ++down;
  }
  if (auto clicked = keys.click(shortcut.key); !clicked) {
    release_pressed();
    return Error{fmt::format(fmt::runtime(shortcut.click_error), clicked.error())};
  }
  wait_ms(app, kModifierHoldMs);
  while (down > 0) {
    const auto& modifier = shortcut.modifiers[down - 1];
    if (auto released = keys.release(modifier.key); !released) {
      --down;
      release_pressed();
      return Error{fmt::format(fmt::runtime(modifier.release_error), released.error())};
    }
    --down;
  }
  return {};
}

}  // namespace

Status paste_via_clipboard(platform::KeySynthesizer& keys, std::string_view text, const AppHandle& app,
                           settings::PasteMethod method, std::uint64_t delay_ms) {
  auto& clipboard = *app.platform().clipboard;
  // Everything it holds, not only its text: an image or files copied by the
  // user must survive the paste. When even that cannot be read, it is left
  // empty afterwards rather than holding the dictated text.
  auto saved = clipboard.snapshot();
  platform::ClipboardContents held = saved ? std::move(*saved) : platform::ClipboardContents{};

  if (auto written = clipboard.write_text(text); !written)
    return make_error("Failed to write to clipboard: {}", written.error());
  wait_ms(app, delay_ms);

  Shortcut shortcut;
  switch (method) {
    case settings::PasteMethod::CtrlV: shortcut = {{kControlModifier}, kV, "Failed to click V key: {}"}; break;
    case settings::PasteMethod::ShiftInsert:
      shortcut = {{kShiftModifier}, kInsert, "Failed to click Insert key: {}"};
      break;
    case settings::PasteMethod::CtrlShiftV:
      shortcut = {{kControlModifier, kShiftModifier}, kV, "Failed to click V key: {}"};
      break;
    default:
      return Error{"Invalid paste method for clipboard paste"};
  }
  // The shortcut's own modifiers must be the only ones: a Shift or Alt the
  // user still holds would make Ctrl+V another shortcut.
  Status sent = keys.with_modifiers_cleared([&] { return send_shortcut(keys, shortcut, app); });
  // After a failed shortcut the text stays on the clipboard, so the user can
  // still paste it by hand.
  if (!sent) return sent;

  wait_ms(app, kRestoreDelayMs);
  if (auto restored = clipboard.restore(held); !restored)
    LOG_DEBUG(kClipboardLogTarget, "Failed to restore the clipboard: {}", restored.error());
  return {};
}

namespace {

// Under the synthetic-input guard; records the paste target on success and
// drops the field session on failure.
Status paste_by(std::string_view text, const AppHandle& app, settings::PasteMethod method) {
  if (text.empty()) return {};
  auto guard = hold_synthetic_input(app);
  Status pasted = [&]() -> Status {
    auto session = lock_input_synthesis(app);
    if (!session) return std::move(session).take_error();
    if (method == settings::PasteMethod::Direct) {
      if (auto typed = session->keys().type_text(text); !typed)
        return make_error("Failed to send text directly: {}", typed.error());
      return {};
    }
    return paste_via_clipboard(session->keys(), text, app, method, 20);
  }();
  if (pasted)
    remember_paste_target(app, text);
  else
    clear_field_session(app);
  return pasted;
}

}  // namespace

Status paste_with_clipboard(std::string_view text, const AppHandle& app) {
  return paste_by(text, app, settings::PasteMethod::CtrlV);
}

Status paste_live_text(std::string_view text, const AppHandle& app) {
  if (text.empty()) return {};
  auto method = settings::get_settings(app).paste_method;
  switch (method) {
    case settings::PasteMethod::ShiftInsert:
    case settings::PasteMethod::CtrlShiftV:
    case settings::PasteMethod::Direct: break;
    case settings::PasteMethod::CtrlV:
    case settings::PasteMethod::None:
    case settings::PasteMethod::ExternalScript: method = settings::PasteMethod::CtrlV; break;
  }
  return paste_by(text, app, method);
}

}  // namespace murmex::delivery
