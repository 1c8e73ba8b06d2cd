#include "audio/testing/feedback_harness.h"

#include <sndfile.h>

#include "common/utf8_path.h"

#include <cmath>

#include <gtest/gtest.h>

#include "settings/portable.h"
#include "settings/settings_service.h"

namespace murmex::audio::test_support::feedback {

void write_wav(const fs::path& path, std::int16_t value, std::size_t frames) {
  fs::create_directories(path.parent_path());
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(utf8_path(path).c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  std::vector<std::int16_t> samples(frames, value);
  sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
}

Harness::Harness(bool profile_known) {
  resources->root = root / "shipped";
  if (profile_known) desktop->set_data_root(root / "profile");
  auto platform = platform::sim::make_platform(desktop);
  platform::sim::attach_audio(platform, host);
  platform.resources = resources;
  app = std::make_unique<AppHandle>(platform, clock, stores);

  write_wav(resources->root / "resources/marimba_start.wav", kMarimbaStart);
  write_wav(resources->root / "resources/marimba_stop.wav", kMarimbaStop);
  write_wav(resources->root / "resources/pop_start.wav", kPopStart);
  write_wav(resources->root / "resources/pop_stop.wav", kPopStop);
  write_wav(resources->root / "resources/expand.wav", kExpand);
  speakers = host->add_output("Speakers");
}

fs::path Harness::data_dir() const { return *settings::app_data_dir(*app); }

void Harness::set(const std::function<void(settings::AppSettings&)>& change) const {
  ASSERT_TRUE(settings::update_settings(*app, change));
}

KeyValueStore& Harness::store() const { return *stores->open(*settings::settings_store_path(*app)); }

std::vector<int> Harness::played(const platform::sim::SimEndpoint& endpoint, float gain) {
  std::vector<int> out;
  for (const auto& playback : endpoint.playbacks()) {
    out.push_back(playback.samples.empty() ? 0 : static_cast<int>(std::lround(playback.samples[0] / gain * 32768)));
  }
  return out;
}

}  // namespace murmex::audio::test_support::feedback
