#include "transcription/testing/manager_harness.h"

#include <gtest/gtest.h>

#include "common/json_value.h"
#include "engines/testing/native_fixture.h"
#include "models/testing/registry_entry.h"
#include "settings/settings_service.h"

namespace murmex::transcription::testing {

murmex::test_support::GgufWriter speech_model(std::string_view text, std::string_view architecture) {
  auto model = murmex::test_support::scripted_model(architecture);
  model.set_string(keys::kText, text);
  model.set_bool(keys::kStreaming, true);
  return model;
}

ManagerHarness::ManagerHarness(std::shared_ptr<LiveTyping> live_typing, std::string_view devices)
    : t("murmex-transcription") {
  models = *models::ModelManager::create(*t.app, {.offered = &none});
  library = engines::native::testing::load_standin(t.scratch,
                                                   devices.empty() ? engines::native::testing::kOneCpu : devices);
  app = std::make_unique<AppHandle>(t.app->platform(), clock, t.stores);
  manager = TranscriptionManager::create(
      *app, models, {library, std::move(live_typing), [this] { return recording && recording(); }});
  changes.watch(manager->changes());
}

ManagerHarness::~ManagerHarness() {
  // A background load holds the manager, and the manager holds a copy of the
  // handle that owns the runtime: without this the load could still be running
  // (and unloading the speech library) while the test process exits.
  app->runtime().shutdown();
  manager.reset();
}

void ManagerHarness::add_model(const std::string& id, const murmex::test_support::GgufWriter& model) {
  const std::string file = id + ".gguf";
  model.write(t.models_dir() / file);
  models::ModelInfo info;
  info.id = id;
  info.name = "Model " + id;
  info.filename = file;
  info.is_downloaded = true;
  info.engine_type = models::EngineType::TranscribeCpp;
  add_model_info(std::move(info));
}

void ManagerHarness::add_model_info(models::ModelInfo info) {
  ASSERT_TRUE(murmex::models::test_support::insert_model(*models, std::move(info)));
}

void ManagerHarness::set(const std::function<void(settings::AppSettings&)>& change) {
  ASSERT_TRUE(settings::update_settings(*t.app, change));
}

std::vector<std::string> ManagerHarness::payloads(std::string_view event) const {
  std::vector<std::string> out;
  for (const auto& recorded : t.events->named(event)) out.push_back(recorded.payload_json);
  return out;
}

std::vector<std::string> ManagerHarness::state_events() const {
  std::vector<std::string> out;
  for (const std::string& payload : payloads("model-state-changed")) {
    const auto start = payload.find("\"event_type\":\"") + 14;
    out.push_back(payload.substr(start, payload.find('"', start) - start));
  }
  return out;
}

}  // namespace murmex::transcription::testing
