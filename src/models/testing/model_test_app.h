// An application handle for model tests over the simulated desktop: a data
// folder, a resource folder and a model-hub cache (HF_HOME) of the test's
// own, a manual clock, a recording event sink and a settings store; plus
// helpers that lay out cache repositories and speech-model GGUF headers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_context/app_handle.h"
#include "app_context/kv_store.h"
#include "common/clock.h"
#include "common/testing/network_overrides.h"
#include "common/testing/test_files.h"
#include "platform/sim/recording_event_sink.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_resources.h"

namespace murmex::models::test_support {

struct ModelTestApp {
  explicit ModelTestApp(std::string_view scratch_prefix = "murmex-models");

  std::filesystem::path data_dir() const;    // the application data directory
  std::filesystem::path models_dir() const;  // data_dir()/models
  std::filesystem::path resources_dir() const { return scratch.path() / "install"; }
  std::filesystem::path cache_root() const { return scratch.path() / "hf" / "hub"; }
  // Overrides that reach every copy of `app`, plain http to loopback allowed from the start.
  murmex::test_support::NetworkOverrides network_overrides() const;

  murmex::test_support::ScratchDir scratch;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<platform::sim::RecordingEventSink> events = std::make_shared<platform::sim::RecordingEventSink>();
  std::shared_ptr<platform::sim::SimResources> resources = std::make_shared<platform::sim::SimResources>();
  std::shared_ptr<platform::sim::SimDesktop> desktop = std::make_shared<platform::sim::SimDesktop>();
  std::shared_ptr<StoreRegistry> stores = std::make_shared<StoreRegistry>(clock);
  std::unique_ptr<AppHandle> app;
};

// A speech-model GGUF header ("general.architecture" whisper unless given).
std::string speech_gguf(std::string_view name = {}, std::string_view architecture = "whisper",
                        const std::vector<std::string>& languages = {});

// The commit the cache fixtures' snapshots are filed under.
inline const std::string kCommit = "0123456789abcdef0123456789abcdef01234567";

using murmex::test_support::patterned_bytes;
using murmex::test_support::read_file;
using murmex::test_support::write_file;

// Lays out a cache repository as hub tools leave it: refs/{revision} holding
// the commit, the blob, and the snapshot entry as a relative link to it.
std::filesystem::path add_cached_file(const std::filesystem::path& cache_root, std::string_view repo_id,
                                      std::string_view revision, std::string_view commit, std::string_view file,
                                      std::string_view content);

}  // namespace murmex::models::test_support
