#include "history/testing/history_app.h"

#include "settings/portable.h"

namespace murmex::history::testing {

HistoryApp::HistoryApp(std::int64_t wall_start, std::string_view prefix)
    : scratch(prefix),
      clock(std::make_shared<ManualClock>(Clock::WallTime(std::chrono::seconds(wall_start)))) {
  desktop->set_data_root(scratch.path());
  auto platform = platform::sim::make_platform(desktop);
  platform.events = events;
  app = std::make_unique<AppHandle>(std::move(platform), clock, std::make_shared<StoreRegistry>(clock));
}

// Managers registered in the handle keep a copy of it, and so the registry.
HistoryApp::~HistoryApp() { app->state().clear(); }

std::filesystem::path HistoryApp::data_dir() const { return settings::app_data_dir(*app).value(); }

}  // namespace murmex::history::testing
