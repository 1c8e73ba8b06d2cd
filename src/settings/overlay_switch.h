// The process-wide switch of the recording overlay: on unless the overlay
// style is "none". Start-up and the overlay style setting write it; whatever
// sends to the overlay (the phrase notice, the level meter) reads it first.
#pragma once

#include <atomic>

#include "app_context/app_handle.h"

namespace murmex::settings {

struct OverlaySwitch {
  std::atomic<bool> enabled{true};
};

// The switch in the managed state, registered on first use.
std::atomic<bool>& overlay_enabled(const AppHandle& app);

}  // namespace murmex::settings
