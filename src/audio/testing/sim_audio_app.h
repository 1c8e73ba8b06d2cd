// An application handle over the simulated desktop for audio tests: a manual
// clock, a simulated audio host, a recording event sink, the source tree's
// resources and a settings store in a scratch folder of the test's own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/testing/test_files.h"
#include "platform/sim/recording_event_sink.h"
#include "platform/sim/sim_audio.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_resources.h"
#include "app_context/kv_store.h"
#include "app_context/app_handle.h"

namespace murmex::audio::test_support {

struct SimAudioApp {
  explicit SimAudioApp(std::string_view scratch_prefix);

  murmex::test_support::ScratchDir scratch;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<platform::sim::SimAudioHost> host = std::make_shared<platform::sim::SimAudioHost>();
  std::shared_ptr<platform::sim::RecordingEventSink> events = std::make_shared<platform::sim::RecordingEventSink>();
  std::shared_ptr<platform::sim::SimResources> resources;
  std::shared_ptr<platform::sim::SimDesktop> desktop = std::make_shared<platform::sim::SimDesktop>();
  std::shared_ptr<StoreRegistry> stores = std::make_shared<StoreRegistry>(clock);
  std::unique_ptr<AppHandle> app;
};

// A 16 kHz mono float microphone, so a recorder cuts frames straight from the
// fed samples and every count is exact. Between fed buffers it delivers empty
// ones, so a worker takes its commands (and a stop its end-of-stream marker) at once.
std::shared_ptr<platform::sim::SimEndpoint> add_16k_mic(platform::sim::SimAudioHost& host, std::string name);

// `n` distinct-looking samples inside -1..1, the same first samples whatever
// `n` is, so what a recording returns can be compared with what was fed.
std::vector<float> ramp(std::size_t n);

}  // namespace murmex::audio::test_support
