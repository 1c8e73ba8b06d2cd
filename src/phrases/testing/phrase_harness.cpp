#include "phrases/testing/phrase_harness.h"

#include <stdexcept>

#include "common/clock.h"
#include "settings/field_commands.h"

namespace murmex::phrases::testing {

std::vector<StarterPhrase> small_starter_pack() {
  return {
      {"thanks", {"insert thanks"}, "Thank you for seeing this patient."},
      {"ros", {"review of systems", "ros"}, "Review of systems: [***]"},
  };
}

PhraseHarness::PhraseHarness(std::vector<StarterPhrase> starter)
    : desktop_(std::make_shared<platform::sim::SimDesktop>()),
      events_(std::make_shared<platform::sim::RecordingEventSink>()),
      starter_(std::move(starter)) {
  desktop_->set_data_root(scratch_.path());
  auto platform = platform::sim::make_platform(desktop_);
  platform.events = events_;
  auto clock = std::make_shared<ManualClock>();
  app_ = std::make_unique<AppHandle>(std::move(platform), clock, std::make_shared<StoreRegistry>(clock));
  data_dir_ = scratch_.path() / "data";
  std::filesystem::create_directories(data_dir_);
  manager_ = restart();
}

std::shared_ptr<PhraseManager> PhraseHarness::restart() {
  auto created = PhraseManager::create(
      data_dir_,
      {settings::default_field_commands(settings::FieldDirection::Next),
       settings::default_field_commands(settings::FieldDirection::Previous)},
      [this] { return starter_; });
  if (!created) throw std::runtime_error("phrase manager: " + created.error());
  manager_ = *created;
  return manager_;
}

}  // namespace murmex::phrases::testing
