#include "audio/testing/sim_audio_app.h"

#include "audio/audio_format.h"

#include <chrono>
#include <utility>

namespace murmex::audio::test_support {

SimAudioApp::SimAudioApp(std::string_view scratch_prefix)
    : scratch(scratch_prefix),
      resources(std::make_shared<platform::sim::SimResources>(murmex::test_support::source_dir())) {
  desktop->set_data_root(scratch.path() / "data");
  auto platform = platform::sim::make_platform(desktop);
  platform::sim::attach_audio(platform, host);
  platform.events = events;
  platform.resources = resources;
  app = std::make_unique<AppHandle>(platform, clock, stores);
}

std::shared_ptr<platform::sim::SimEndpoint> add_16k_mic(platform::sim::SimAudioHost& host, std::string name) {
  constexpr platform::StreamFormat k16kMono{1, kSampleRate, std::nullopt, platform::SampleFormat::F32};
  auto mic = host.add_input(std::move(name), k16kMono);
  mic->set_idle_fill(platform::sim::SimBuffer::silence(platform::SampleFormat::F32, 0), std::chrono::milliseconds(1));
  return mic;
}

std::vector<float> ramp(std::size_t n) {
  std::vector<float> samples(n);
  for (std::size_t i = 0; i < n; ++i) samples[i] = 0.001f * static_cast<float>(i % 500) + 0.01f;
  return samples;
}

}  // namespace murmex::audio::test_support
