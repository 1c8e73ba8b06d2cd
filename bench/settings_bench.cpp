// A read of the settings as the program makes it many times per dictation
// (the hotkey handler, each stage of the stop task), beside its peer: decoding
// the same stored record, the work each read did before the decoded record
// was kept between writes. The record holds two stored API keys, so a decode
// also unprotects them. Run:
//   build/release/bench/settings_bench
// and compare BM_ReadSettings with BM_DecodeStoredRecord (the ratio is the
// cost of a read against a decode on this machine).
#include <filesystem>
#include <memory>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "app_context/app_handle.h"
#include "app_context/kv_store.h"
#include "common/clock.h"
#include "platform/sim/sim_platform.h"
#include "settings/settings_reader.h"
#include "settings/settings_service.h"

namespace {

using namespace murmex;

struct SettingsRoom {
  SettingsRoom() {
    folder = std::filesystem::temp_directory_path() /
             ("murmex-settings-bench-" + std::to_string(static_cast<long long>(::getpid())));
    std::filesystem::create_directories(folder);
    desktop->set_data_root(folder);
    app = std::make_unique<AppHandle>(platform::sim::make_platform(desktop), clock,
                                      std::make_shared<StoreRegistry>(clock));
    (void)settings::update_settings(*app, [](settings::AppSettings& s) {
      s.post_process_api_keys["openai"] = "sk-bench-one";
      s.post_process_api_keys["anthropic"] = "sk-bench-two";
      s.custom_words = {"metoprolol", "atorvastatin", "dyspnoea", "tachycardia"};
    });
  }
  ~SettingsRoom() {
    app.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  std::filesystem::path folder;
  std::shared_ptr<platform::sim::SimDesktop> desktop = std::make_shared<platform::sim::SimDesktop>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::unique_ptr<AppHandle> app;
};

void BM_ReadSettings(benchmark::State& state) {
  SettingsRoom room;
  for (auto _ : state) {
    auto settings = settings::get_settings(*room.app);
    benchmark::DoNotOptimize(settings);
  }
}
BENCHMARK(BM_ReadSettings);

void BM_DecodeStoredRecord(benchmark::State& state) {
  SettingsRoom room;
  auto path = settings::settings_store_path(*room.app);
  if (!path) {
    state.SkipWithError(path.error().c_str());
    return;
  }
  const auto stored = room.app->stores().open(*path)->get(settings::kSettingsKey);
  if (!stored) {
    state.SkipWithError("no stored record");
    return;
  }
  for (auto _ : state) {
    auto settings = settings::app_settings_from_json_value(*stored, room.app->platform());
    benchmark::DoNotOptimize(settings);
  }
}
BENCHMARK(BM_DecodeStoredRecord);

}  // namespace

BENCHMARK_MAIN();
