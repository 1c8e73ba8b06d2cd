// An application on a scratch folder with a simulated desktop, for the history
// and usage tests: settings, events, a manual clock and a settable time zone.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "app_context/app_handle.h"
#include "common/clock.h"
#include "common/testing/test_files.h"
#include "platform/sim/recording_event_sink.h"
#include "platform/sim/sim_platform.h"

namespace murmex::history::testing {

// 2025-03-01 00:05:00 UTC.
inline constexpr std::int64_t kMarch1At0005 = 1740787500;

struct HistoryApp {
  explicit HistoryApp(std::int64_t wall_start = kMarch1At0005, std::string_view prefix = "murmex-history");
  ~HistoryApp();

  // The application data directory the services resolve.
  std::filesystem::path data_dir() const;

  test_support::ScratchDir scratch;
  std::shared_ptr<platform::sim::SimDesktop> desktop = std::make_shared<platform::sim::SimDesktop>();
  std::shared_ptr<platform::sim::RecordingEventSink> events = std::make_shared<platform::sim::RecordingEventSink>();
  std::shared_ptr<ManualClock> clock;
  std::unique_ptr<AppHandle> app;
};

}  // namespace murmex::history::testing
