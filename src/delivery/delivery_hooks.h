// What delivery asks of the layers above it: the usage counter, the recording
// overlay and tray icon of the shell and the phrase set in force. The
// assembly hands them over as DeliveryPorts, with the delivery state it made,
// when it builds the parts that deliver; every one of them is required.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app_context/app_handle.h"
#include "common/clock.h"
#include "common/result.h"
#include "text/phrase_expansion.h"

namespace murmex::delivery {

class UsageRecorder {
 public:
  virtual ~UsageRecorder() = default;
  // Counts one delivery: its words and the phrases it inserted.
  virtual void record_usage(Clock::WallTime at, std::uint64_t word_count, std::vector<std::int64_t> phrase_ids) = 0;
};

struct OverlayAndTray {
  std::function<void()> hide_recording_overlay;
  // The overlay state counter: advanced at every change of the overlay.
  std::function<std::uint64_t()> overlay_state;
  std::function<void()> set_tray_idle;
};

// The phrase set in force (the phrase library's), read when a text is planned.
using PhraseSource = std::function<std::shared_ptr<const text::PhraseSet>()>;

struct DeliveryState;

struct DeliveryPorts {
  // What every delivery works in: the field session, the input synthesis, the phrase notice.
  std::shared_ptr<DeliveryState> state;
  OverlayAndTray overlay_and_tray;
  std::shared_ptr<UsageRecorder> usage;
  PhraseSource phrases;
};

// Fails naming the first port that is missing; start-up ends with it.
Status check_ports(const DeliveryPorts& ports);

}  // namespace murmex::delivery
