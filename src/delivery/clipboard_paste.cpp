#include "delivery/clipboard_paste.h"

#include <chrono>
#include <utility>
#include <vector>

#include "common/log.h"
#include "delivery/delivery_state.h"
#include "platform/clipboard.h"
#include "settings/settings_service.h"

namespace murmex::delivery {
namespace {

using platform::keys::kControl;
using platform::keys::kInsert;
using platform::keys::kShift;
constexpr std::uint16_t kV = platform::keys::letter('v');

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

// The shortcut of a clipboard method; nothing for the other methods.
std::optional<Shortcut> shortcut_of(settings::PasteMethod method) {
  switch (method) {
    case settings::PasteMethod::CtrlV: return Shortcut{{kControlModifier}, kV, "Failed to click V key: {}"};
    case settings::PasteMethod::ShiftInsert:
      return Shortcut{{kShiftModifier}, kInsert, "Failed to click Insert key: {}"};
    case settings::PasteMethod::CtrlShiftV:
      return Shortcut{{kControlModifier, kShiftModifier}, kV, "Failed to click V key: {}"};
    default: return std::nullopt;
  }
}

// Releases the first `down` modifiers, last first, ignoring failures: after a
// failing step the user's keyboard must not be left with Ctrl held.
void release_pressed(platform::KeySynthesizer& keys, const Shortcut& shortcut, std::size_t down) {
  while (down > 0) (void)keys.release(shortcut.modifiers[--down].key);
}

// Presses the modifiers and clicks the key; a failing step ends it with the
// modifiers pressed so far released again.
Status press_shortcut(platform::KeySynthesizer& keys, const Shortcut& shortcut) {
  std::size_t down = 0;
  for (const auto& modifier : shortcut.modifiers) {
    if (auto pressed = keys.press(modifier.key); !pressed) {
      release_pressed(keys, shortcut, down);
      return Error{fmt::format(fmt::runtime(modifier.press_error), pressed.error())};
    }
    ++down;
  }
  if (auto clicked = keys.click(shortcut.key); !clicked) {
    release_pressed(keys, shortcut, down);
    return Error{fmt::format(fmt::runtime(shortcut.click_error), clicked.error())};
  }
  return {};
}

// Lets go of the modifiers, last first; after a failing release the others
// are still let go.
Status release_shortcut(platform::KeySynthesizer& keys, const Shortcut& shortcut) {
  for (std::size_t down = shortcut.modifiers.size(); down > 0; --down) {
    const auto& modifier = shortcut.modifiers[down - 1];
    if (auto released = keys.release(modifier.key); !released) {
      release_pressed(keys, shortcut, down - 1);
      return Error{fmt::format(fmt::runtime(modifier.release_error), released.error())};
    }
  }
  return {};
}

}  // namespace

ClipboardPaste::ClipboardPaste(platform::KeySynthesizer& keys, const AppHandle& app, std::string text,
                               settings::PasteMethod method, std::uint64_t delay_ms)
    : keys_(keys), app_(app), text_(std::move(text)), method_(method), delay_ms_(delay_ms) {}

ClipboardPaste::~ClipboardPaste() {
  // Between the write and the restore: whatever ended the paste early (its
  // timer dropped at exit), the user's clipboard comes back.
  // Nor is the keyboard left with the shortcut's modifiers held.
  if (stage_ == Stage::Release) {
    if (auto shortcut = shortcut_of(method_)) release_pressed(keys_, *shortcut, shortcut->modifiers.size());
  }
  if (stage_ == Stage::Press || stage_ == Stage::Release || stage_ == Stage::Restore) restore();
}

void ClipboardPaste::restore() {
  stage_ = Stage::Ended;
  if (auto restored = app_.platform().clipboard->restore(held_); !restored)
    LOG_DEBUG(kClipboardLogTarget, "Failed to restore the clipboard: {}", restored.error());
}

NextStep ClipboardPaste::keep_text(Status failure) {
  // After a failed shortcut the text stays on the clipboard, so the user can
  // still paste it by hand.
  stage_ = Stage::Ended;
  outcome_ = std::move(failure);
  return std::nullopt;
}

NextStep ClipboardPaste::next() {
  auto& clipboard = *app_.platform().clipboard;
  switch (stage_) {
    case Stage::Write: {
      // Everything it holds, not only its text: an image or files copied by
      // the user must survive the paste. When even that cannot be read, it is
      // left empty afterwards rather than holding the dictated text.
      auto saved = clipboard.snapshot();
      held_ = saved ? std::move(*saved) : platform::ClipboardContents{};
      if (auto written = clipboard.write_text(text_); !written) {
        stage_ = Stage::Ended;
        outcome_ = make_error("Failed to write to clipboard: {}", written.error());
        return std::nullopt;
      }
      stage_ = Stage::Press;
      LOG_DEBUG(kClipboardLogTarget, "Clipboard paste: text on the clipboard, the paste keys in {}ms", delay_ms_);
      return std::chrono::milliseconds(delay_ms_);
    }
    case Stage::Press: {
      auto shortcut = shortcut_of(method_);
      if (!shortcut) {
        stage_ = Stage::Ended;
        outcome_ = Error{"Invalid paste method for clipboard paste"};
        return std::nullopt;
      }
      // The shortcut's own modifiers must be the only ones: a Shift or Alt the
      // user still holds would make Ctrl+V another shortcut. Let go again for
      // the release: the user's keys are given back while ours are held,
      // which sends the application no key of its own.
      if (Status sent = keys_.with_modifiers_cleared([&] { return press_shortcut(keys_, *shortcut); }); !sent)
        return keep_text(std::move(sent));
      stage_ = Stage::Release;
      LOG_DEBUG(kClipboardLogTarget, "Clipboard paste: paste keys pressed, let go in {}ms", kModifierHoldMs);
      return std::chrono::milliseconds(kModifierHoldMs);
    }
    case Stage::Release: {
      if (Status sent = keys_.with_modifiers_cleared([&] { return release_shortcut(keys_, *shortcut_of(method_)); });
          !sent)
        return keep_text(std::move(sent));
      stage_ = Stage::Restore;
      LOG_DEBUG(kClipboardLogTarget, "Clipboard paste: paste keys let go, the clipboard restored in {}ms",
                kRestoreDelayMs);
      return std::chrono::milliseconds(kRestoreDelayMs);
    }
    case Stage::Restore:
      restore();
      LOG_DEBUG(kClipboardLogTarget, "Clipboard paste: clipboard restored");
      return std::nullopt;
    case Stage::Ended: break;
  }
  return std::nullopt;
}

void run_steps_here(const AppHandle& app, const std::function<NextStep()>& step) {
  while (auto wait = step()) app.clock().sleep_for(*wait);
}

Status paste_via_clipboard(platform::KeySynthesizer& keys, std::string_view text, const AppHandle& app,
                           settings::PasteMethod method, std::uint64_t delay_ms) {
  ClipboardPaste paste(keys, app, std::string(text), method, delay_ms);
  run_steps_here(app, [&] { return paste.next(); });
  return paste.outcome();
}

namespace {

// Under the synthetic-input guard; records the paste target on success and
// drops the field session on failure.
Status paste_by(std::string_view text, const AppHandle& app, DeliveryState& state, settings::PasteMethod method) {
  if (text.empty()) return {};
  auto guard = hold_synthetic_input(app, state);
  Status pasted = [&]() -> Status {
    auto session = state.input_synthesis.lock();
    if (!session) return std::move(session).take_error();
    if (method == settings::PasteMethod::Direct) {
      if (auto typed = session->keys().type_text(text); !typed)
        return make_error("Failed to send text directly: {}", typed.error());
      return {};
    }
    return paste_via_clipboard(session->keys(), text, app, method, 20);
  }();
  if (pasted) remember_paste_target(app, state, text);
  else state.field_session.clear();
  return pasted;
}

}  // namespace

Status paste_with_clipboard(std::string_view text, const AppHandle& app, DeliveryState& state) {
  return paste_by(text, app, state, settings::PasteMethod::CtrlV);
}

Status paste_live_text(std::string_view text, const AppHandle& app, DeliveryState& state) {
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
  return paste_by(text, app, state, method);
}

}  // namespace murmex::delivery
