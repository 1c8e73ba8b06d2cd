// The payloads of the events the desktop shell and its windows send (the
// recording overlay's cards and hints, the tray, links, window sizes), kept
// below the command layer whose event table describes every event.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_record.h"
#include "platform/page_event.h"

namespace murmex::platform {

// The overlay's new state ("recording", "transcribing", "hint", ...).
using ShowOverlayEvent = ValueEvent<PageEvents::kShowOverlay, std::string>;
using HideOverlayEvent = NullEvent<PageEvents::kHideOverlay>;
using CheckForUpdatesEvent = NullEvent<PageEvents::kCheckForUpdates>;
using MainWindowOpenedEvent = NullEvent<PageEvents::kMainWindowOpened>;
using ReviewHideEvent = NullEvent<PageEvents::kReviewHide>;
// The links of a second launch, as it was given them.
using DeepLinkEvent = ValueEvent<PageEvents::kDeepLinkNewUrl, std::vector<std::string>>;

struct OverlayHintEvent {
  static constexpr EventName kEvent = PageEvents::kOverlayHint;
  std::string key;
  std::optional<std::uint64_t> count;
  std::uint64_t ms = 0;
};
const json::RecordSpec& json_fields(const OverlayHintEvent*);

// A window's size in physical pixels, sent to that window's page only.
struct WindowResizedEvent {
  static constexpr EventName kEvent = PageEvents::kWindowResized;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
const json::RecordSpec& json_fields(const WindowResizedEvent*);

}  // namespace murmex::platform
