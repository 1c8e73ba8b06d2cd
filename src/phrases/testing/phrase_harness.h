// A phrase library on a scratch folder with a simulated desktop, for the
// phrase tests: settings, events and a manager seeded with a small starter pack.
#pragma once

#include <filesystem>
#include <memory>

#include "app_context/app_handle.h"
#include "common/testing/test_files.h"
#include "brand/starter_pack.h"
#include "phrases/phrase_manager.h"
#include "phrases/phrase_set.h"
#include "platform/sim/recording_event_sink.h"
#include "platform/sim/sim_platform.h"

namespace murmex::phrases::testing {

// "thanks" (alias "insert thanks") and "ros" (aliases "review of systems", "ros").
std::vector<StarterPhrase> small_starter_pack();

// The phrase set of a program without a library: the starter pack compiled
// without phrase ids, with the spoken field commands of the stored settings,
// built afresh on every call so a settings change shows at once.
std::shared_ptr<const PhraseSet> starter_phrase_set(const AppHandle& app,
                                                    const StarterPackSource& starter_pack = brand::parse_starter_pack);

class PhraseHarness {
 public:
  explicit PhraseHarness(std::vector<StarterPhrase> starter = small_starter_pack());

  const AppHandle& app() const { return *app_; }
  PhraseManager& manager() { return *manager_; }
  std::shared_ptr<PhraseManager> manager_ptr() { return manager_; }
  platform::sim::RecordingEventSink& events() { return *events_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  // A fresh manager on the same folder, as at the next start.
  std::shared_ptr<PhraseManager> restart();

 private:
  test_support::ScratchDir scratch_{"murmex-phrases"};
  std::filesystem::path data_dir_;
  std::shared_ptr<platform::sim::SimDesktop> desktop_;
  std::shared_ptr<platform::sim::RecordingEventSink> events_;
  std::unique_ptr<AppHandle> app_;
  std::vector<StarterPhrase> starter_;
  std::shared_ptr<PhraseManager> manager_;
};

}  // namespace murmex::phrases::testing

#include "phrases/pack_format.h"

namespace murmex::phrases::testing {

// A validated pack with one phrase per key ("p-{key}" ids, revision 1,
// expansion "Expansion of {key}", no aliases).
ValidatedPack pack_of(std::string id, const std::vector<std::string>& keys);
// The document of a pack, as a publisher would write it.
std::string pack_document(const ValidatedPack& pack);

}  // namespace murmex::phrases::testing
