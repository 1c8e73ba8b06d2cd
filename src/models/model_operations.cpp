#include "models/model_operations.h"

#include "common/log.h"
#include "common/runtime.h"
#include "models/model_events.h"
#include "models/model_manager.h"
#include "models/transcription_port.h"
#include "platform/events.h"
#include "settings/settings_service.h"

namespace murmex::models {

std::vector<ModelInfo> get_available_models(const ModelManager& manager) { return manager.list_available_models(); }

std::optional<ModelInfo> get_model_info(const ModelManager& manager, std::string_view model_id) {
  return manager.lookup_model_info(model_id);
}

Status switch_active_model(ModelManager& manager, TranscriptionPort& transcription, const std::string& model_id) {
  if (!transcription.try_begin_loading()) return make_error("Model load already in progress");
  struct Release {
    TranscriptionPort& port;
    ~Release() { port.release_loading_flag(); }
  } release{transcription};

  auto model = manager.lookup_model_info(model_id);
  if (!model) return make_error("Model not found: {}", model_id);
  if (!model->is_downloaded) return make_error("Model not downloaded: {}", model_id);

  const AppHandle& app = manager.app();
  std::string previous_selection;
  bool previous_onboarding = false;
  settings::ModelUnloadTimeout unload = settings::ModelUnloadTimeout::Min5;
  auto chosen = settings::save_settings(app, [&](settings::AppSettings& s) {
    previous_selection = s.selected_model;
    previous_onboarding = s.onboarding_completed;
    unload = s.model_unload_timeout;
    s.selected_model = model_id;
    s.onboarding_completed = true;
  });
  if (!chosen) return chosen;
  if (unload == settings::ModelUnloadTimeout::Immediately) {
    if (const auto& events = app.platform().events) {
      (void)platform::emit(*events, ModelStateEvent{"selection_changed", model_id, model->name, std::nullopt});
    }
    LOG_INFO(kModelCommandsLogTarget, "Model selection changed to {} (not loading — unload set to Immediately).",
             model_id);
    return {};
  }
  auto loaded = transcription.load_model(model_id);
  if (loaded) return {};
  // Changes others made during the load survive; only these two go back.
  auto restored = settings::save_settings(app, [&](settings::AppSettings& s) {
    s.selected_model = previous_selection;
    s.onboarding_completed = previous_onboarding;
  });
  if (!restored) {
    return make_error("{}; the choice of {} could not be undone: {}", loaded.error(), model_id, restored.error());
  }
  return loaded;
}

std::string get_current_model(const ModelManager& manager) {
  return settings::get_settings(manager.app()).selected_model;
}

std::optional<std::string> get_transcription_model_status(const TranscriptionPort& transcription) {
  return transcription.current_model_id();
}

bool is_model_loading(const TranscriptionPort& transcription) { return !transcription.current_model_id().has_value(); }

Status download_model_command(ModelManager& manager, const std::string& model_id) {
  auto done = manager.download_model(model_id);
  if (!done) {
    if (const auto& events = manager.app().platform().events) {
      (void)platform::emit(*events, DownloadFailedEvent{model_id, done.error()});
    }
  }
  return done;
}

void cancel_download_command(ModelManager& manager, const std::string& model_id) { manager.cancel_download(model_id); }

Status delete_model_command(ModelManager& manager, TranscriptionPort& transcription, const std::string& model_id) {
  return manager.delete_model(model_id, transcription);
}

Status rescan_local_models(ModelManager& manager) {
  auto ran = manager.app().runtime().spawn_blocking([&manager] { manager.rescan_models(); }).wait();
  if (!ran) return make_error("rescan task panicked: {}", ran.error());
  return {};
}

Result<bool> download_default_model_command(ModelManager& manager) { return download_default_model(manager); }

DefaultModelStatus get_default_model_status_command(const ModelManager& manager) {
  return get_default_model_status(manager.app(), manager.default_spec());
}

std::vector<ModelLicense> get_model_licenses_command() { return get_model_licenses(); }

}  // namespace murmex::models
