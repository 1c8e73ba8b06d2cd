#include "dictation/selection_capture.h"

#include "common/log.h"
#include "common/runtime.h"
#include "common/unicode.h"
#include "delivery/delivery_state.h"
#include "dictation/services.h"
#include "platform/key_synthesis.h"
#include "platform/raw_input.h"
#include "text/edit_distance.h"

namespace murmex::dictation {
namespace {

constexpr std::uint16_t kModifiers[] = {copy_keys::kShift, copy_keys::kControl, copy_keys::kAlt, copy_keys::kLeftWin,
                                        copy_keys::kRightWin};

// The physical state, as the system reports it: keys the program itself
// holds down count too.
bool any_modifier_down(const platform::RawInputSource& input) {
  for (auto vk : kModifiers)
    if (input.key_down(vk)) return true;
  return false;
}

// Either Windows key is let go as Meta, the key the synthesis names for both.
std::uint16_t release_key_for(std::uint16_t vk) { return vk == copy_keys::kRightWin ? copy_keys::kLeftWin : vk; }

Status send_copy_keystroke(const AppHandle& app, platform::KeySynthesizer& keys) {
  app.clock().sleep_for(kBeforeCopy);
  if (auto s = keys.press(copy_keys::kControl); !s.ok()) return Error{"Failed to press modifier key: " + s.error()};
  if (auto s = keys.click(copy_keys::kC); !s.ok()) {
    // Control must not stay down after a failed click, or the user's next
    // keys would arrive as shortcuts.
    (void)keys.release(copy_keys::kControl);
    return Error{"Failed to click C key: " + s.error()};
  }
  app.clock().sleep_for(kCopyHold);
  if (auto s = keys.release(copy_keys::kControl); !s.ok())
    return Error{"Failed to release modifier key: " + s.error()};
  return {};
}

}  // namespace

SelectionCapture copy_selection_blocking(const AppHandle& app, delivery::DeliveryState& shared) {
  auto& clipboard = *app.platform().clipboard;
  const auto& input = *app.platform().raw_input;
  SelectionCapture out;
  // Everything it holds, so that an image or files the user copied come back
  // as they were; unreadable counts as empty.
  if (auto saved = clipboard.snapshot(); saved.ok()) out.saved = std::move(saved).value();

  // The hotkey's own modifiers would turn Ctrl+C into another shortcut.
  const auto waiting_since = app.clock().now();
  while (any_modifier_down(input) && app.clock().now() - waiting_since <= kModifierWaitLimit)
    app.clock().sleep_for(kModifierPoll);

  (void)clipboard.write_text(kClipSentinel);
  {
    auto guard = delivery::hold_synthetic_input(app, shared);
    // Without the facility (not initialised yet, or a holder failed inside
    // it) no key is sent: the polls below then see the sentinel survive.
    if (auto session = shared.input_synthesis.lock(); session.ok()) {
      auto& keys = session.value().keys();
      for (auto vk : kModifiers)
        if (input.key_down(vk)) (void)keys.release(release_key_for(vk));
      if (auto sent = send_copy_keystroke(app, keys); !sent.ok())
        LOG_WARN(kActionsLogTarget, "Selection copy: copy keystroke failed: {}", sent.error());
    }
  }

  out.captured = std::string(kClipSentinel);
  for (int poll = 0; poll < kClipboardPolls; ++poll) {
    app.clock().sleep_for(kClipboardPoll);
    auto now = clipboard.read_text();
    if (!now.ok()) {
      out.captured.clear();
      break;
    }
    if (now.value() != kClipSentinel) {
      out.captured = std::move(now).value();
      break;
    }
  }
  return out;
}

Result<std::optional<SelectionCapture>> copy_selection(const AppHandle& app, delivery::DeliveryState& shared,
                                                       Runtime& runtime) {
  // The wait outlasts the step, which may use the state by reference.
  auto capture = runtime.spawn_blocking([app, state = &shared] { return copy_selection_blocking(app, *state); }).wait();
  if (!capture.ok()) return Error{"copy task failed: " + capture.error()};
  const platform::ClipboardContents& saved = capture.value().saved;
  const std::string& captured = capture.value().captured;
  const bool survived = captured == kClipSentinel;
  if (survived || unicode::trim(captured).empty()) {
    LOG_INFO(kActionsLogTarget, "copy_selection: no usable selection ({})",
             survived ? "sentinel SURVIVED — synthetic Ctrl+C never landed (app in menu/keytip mode?)"
                      : "copy landed but selection was empty");
    (void)runtime.spawn_blocking([app, saved = saved] { (void)app.platform().clipboard->restore(saved); }).wait();
    return std::optional<SelectionCapture>();
  }
  LOG_INFO(kActionsLogTarget, "copy_selection: captured {} chars", text::code_points(captured).size());
  return std::optional<SelectionCapture>(std::move(capture).value());
}

}  // namespace murmex::dictation
