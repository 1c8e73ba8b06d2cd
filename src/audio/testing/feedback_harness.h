// Feedback sounds over the simulated desktop for tests: a resource folder of
// sound files that each hold one constant value (so a played buffer tells
// which file it came from), a speaker, and a settings store of its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_context/app_handle.h"
#include "app_context/kv_store.h"
#include "common/clock.h"
#include "common/testing/test_files.h"
#include "platform/resources.h"
#include "platform/sim/sim_audio.h"
#include "platform/sim/sim_platform.h"
#include "settings/app_settings.h"

namespace murmex::audio::test_support::feedback {

namespace fs = std::filesystem;

// The resource folder, counting every lookup: a sound that is switched off
// must not even be looked for.
class CountingResources final : public platform::ResourceLocator {
 public:
  Result<fs::path> resolve_resource(std::string_view relative) const override {
    ++lookups;
    if (failure) return Error{*failure};
    return platform::join_resource_path(root, relative);
  }
  fs::path root;
  std::optional<std::string> failure;
  mutable std::atomic<int> lookups{0};
};

// Each sound file holds one constant value, so a played buffer tells which
// file it came from.
constexpr std::int16_t kMarimbaStart = 1000, kMarimbaStop = 2000, kPopStart = 3000, kPopStop = 4000, kExpand = 5000,
                       kCustomStart = 6000, kCustomStop = 7000;
constexpr std::size_t kSoundFrames = 960;  // 20 ms at the speaker's 48 kHz

// A 48 kHz mono 16-bit WAV of `frames` samples of `value`.
void write_wav(const fs::path& path, std::int16_t value, std::size_t frames = kSoundFrames);

struct Harness {
  // Without a known profile there is no data folder (and no settings to read).
  explicit Harness(bool profile_known = true);
  // Every background sound has ended before the folders go.
  ~Harness() { finish_background(); }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // Waits until every sound handed to the runtime has ended: the runtime
  // finishes what it was given and takes nothing more, so a sound played
  // after this is refused.
  void finish_background() const { app->runtime().shutdown(); }

  fs::path data_dir() const;
  void set(const std::function<void(settings::AppSettings&)>& change) const;
  KeyValueStore& store() const;

  // The value of each sound the speaker has played, in order.
  static std::vector<int> played(const platform::sim::SimEndpoint& endpoint, float gain = 1.0f);

  murmex::test_support::ScratchDir scratch{"murmex_feedback"};  // removed last, after the stores
  fs::path root = scratch.path();
  std::shared_ptr<platform::sim::SimDesktop> desktop = std::make_shared<platform::sim::SimDesktop>();
  std::shared_ptr<platform::sim::SimAudioHost> host = std::make_shared<platform::sim::SimAudioHost>();
  std::shared_ptr<CountingResources> resources = std::make_shared<CountingResources>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<StoreRegistry> stores = std::make_shared<StoreRegistry>(clock);
  std::unique_ptr<AppHandle> app;
  std::shared_ptr<platform::sim::SimEndpoint> speakers;
};

}  // namespace murmex::audio::test_support::feedback
