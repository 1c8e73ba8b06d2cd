#include "phrases/testing/phrase_harness.h"

#include <stdexcept>

#include "common/clock.h"
#include "settings/settings_service.h"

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
  // The field commands in force come from the settings, as at start-up.
  auto created = PhraseManager::create(data_dir_, settings::get_settings(*app_), [this] { return starter_; });
  if (!created) throw std::runtime_error("phrase manager: " + created.error());
  manager_ = *created;
  return manager_;
}

}  // namespace murmex::phrases::testing

#include "common/json_text.h"

namespace murmex::phrases::testing {

ValidatedPack pack_of(std::string id, const std::vector<std::string>& keys) {
  ValidatedPack pack{std::move(id), "1.0.0", {}};
  for (const auto& key : keys)
    pack.phrases.push_back({"p-" + key, 1, key, {}, "Expansion of " + key, "CC0", "tests"});
  return pack;
}

std::string pack_document(const ValidatedPack& pack) {
  std::string out = "{\"format\":\"murmex.phrase-pack\",\"schemaVersion\":1,\"id\":";
  json::append_json_string(out, pack.id);
  out += ",\"version\":";
  json::append_json_string(out, pack.version);
  out += ",\"phrases\":[";
  for (std::size_t i = 0; i < pack.phrases.size(); ++i) {
    const auto& p = pack.phrases[i];
    if (i) out += ',';
    out += "{\"id\":";
    json::append_json_string(out, p.id);
    out += ",\"revision\":" + std::to_string(p.revision) + ",\"key\":";
    json::append_json_string(out, p.key);
    out += ",\"aliases\":[";
    for (std::size_t a = 0; a < p.aliases.size(); ++a) {
      if (a) out += ',';
      json::append_json_string(out, p.aliases[a]);
    }
    out += "],\"expansion\":";
    json::append_json_string(out, p.expansion);
    out += ",\"provenance\":{\"license\":";
    json::append_json_string(out, p.license);
    out += ",\"contributor\":";
    json::append_json_string(out, p.contributor);
    out += ",\"reviewedAt\":\"2024-01-01T00:00:00Z\"}}";
  }
  out += "]}";
  return out;
}

std::shared_ptr<const PhraseSet> starter_phrase_set(const AppHandle& app, const StarterPackSource& starter_pack) {
  std::vector<PhraseSource> sources;
  if (starter_pack) {
    for (auto& phrase : starter_pack())
      sources.push_back({std::move(phrase.key), std::move(phrase.aliases), std::move(phrase.expansion)});
  }
  auto set = std::make_shared<PhraseSet>(compile_phrase_set(sources, {}));
  const auto settings = settings::get_settings(app);
  set->field_commands = compile_field_commands(settings.field_next_commands, settings.field_previous_commands);
  return set;
}

}  // namespace murmex::phrases::testing
