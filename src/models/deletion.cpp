// Removing a model's files: the hub cache's repository folder of a hub model,
// or the model file or folder and its partial download in the models folder.
#include <system_error>

#include "brand/brand.h"
#include "common/log.h"
#include "common/utf8_path.h"
#include "models/hf_cache.h"
#include "models/model_events.h"
#include "models/model_manager.h"
#include "models/transcription_port.h"
#include "platform/events.h"
#include "settings/settings_service.h"

namespace murmex::models {

namespace fs = std::filesystem;

Status ModelManager::delete_model(const std::string& id, TranscriptionPort& transcription) {
  if (settings::get_settings(app_).selected_model == id) {
    // Cleared before the unload: when the file refuses, the model stays
    // chosen and loaded, and the deletion is refused with the reason.
    auto cleared = settings::save_settings(app_, [](settings::AppSettings& s) { s.selected_model.clear(); });
    if (!cleared) return cleared;
    transcription.unload_model();
  }
  LOG_DEBUG(kModelLogTarget, "ModelManager: delete_model called for: {}", id);
  auto model = lookup_model_info(id);
  if (!model) return make_error("Model not found: {}", id);
  LOG_DEBUG(kModelLogTarget, "ModelManager: Found model info: {}", model_info_debug(*model));
  if (default_model_path(id)) {
    return make_error("{} is built into {} and can't be deleted", model->name, brand::brand().name);
  }

  // A running download of the model would go on writing what is removed
  // here; it is cancelled first and its end awaited.
  std::shared_ptr<DownloadOutcome> running;
  {
    std::lock_guard lock(active_downloads_->mutex);
    if (auto it = active_downloads_->tokens.find(id); it != active_downloads_->tokens.end()) {
      it->second.cancel();
      if (auto outcome = active_downloads_->outcomes.find(id); outcome != active_downloads_->outcomes.end()) {
        running = outcome->second;
      }
    }
  }
  if (running) {
    LOG_INFO(kModelLogTarget, "Cancelling the running download of {} before deleting it", id);
    (void)wait_for_outcome(running);
  }

  platform::EventSink* events = app_.platform().events.get();
  std::error_code ec;
  if (const auto* hub = std::get_if<HuggingFaceSource>(&model->source)) {
    // The repository folder is named from the repository id (checked to stay
    // inside the cache), never taken from where a link or ref leads.
    auto root = hf_cache_root(app_);
    auto file = root ? models::resolve_hf_cached_file(*root, hub->repo_id, hub->revision, model->filename)
                     : std::nullopt;
    auto folder = root ? hf_repo_folder(*root, hub->repo_id) : std::nullopt;
    if (!file || !folder) return make_error("No model files found to delete");
    LOG_INFO(kModelLogTarget, "Deleting HF cache repo at: {}", folder->string());
    fs::remove_all(*folder, ec);
    if (ec) return make_error("cannot delete {}: {}", folder->string(), ec.message());
    LOG_INFO(kModelLogTarget, "Model directory deleted successfully");
    refresh_download_state();
    if (events != nullptr) (void)platform::emit(*events, ModelDeletedEvent{id});
    return {};
  }

  const fs::path model_path = models_dir_ / model->filename;
  const fs::path partial = models_dir_ / (model->filename + ".partial");
  LOG_DEBUG(kModelLogTarget, "ModelManager: Model path: {}", utf8_path(model_path));
  LOG_DEBUG(kModelLogTarget, "ModelManager: Partial path: {}", utf8_path(partial));
  bool deleted = false;
  if (model->is_directory) {
    if (fs::is_directory(fs::symlink_status(model_path, ec))) {
      LOG_INFO(kModelLogTarget, "Deleting model directory at: {}", utf8_path(model_path));
      fs::remove_all(model_path, ec);
      if (ec) return make_error("cannot delete {}: {}", utf8_path(model_path), ec.message());
      LOG_INFO(kModelLogTarget, "Model directory deleted successfully");
      deleted = true;
    }
  } else if (fs::exists(fs::symlink_status(model_path, ec))) {
    LOG_INFO(kModelLogTarget, "Deleting model file at: {}", utf8_path(model_path));
    fs::remove(model_path, ec);
    if (ec) return make_error("cannot delete {}: {}", utf8_path(model_path), ec.message());
    LOG_INFO(kModelLogTarget, "Model file deleted successfully");
    deleted = true;
  }
  if (fs::exists(fs::symlink_status(partial, ec))) {
    LOG_INFO(kModelLogTarget, "Deleting partial file at: {}", utf8_path(partial));
    fs::remove(partial, ec);
    if (ec) return make_error("cannot delete {}: {}", utf8_path(partial), ec.message());
    LOG_INFO(kModelLogTarget, "Partial file deleted successfully");
    deleted = true;
  }
  if (!deleted) return make_error("No model files found to delete");
  if (model->is_custom) {
    {
      std::lock_guard lock(registry_->mutex);
      registry_->models.erase(id);
    }
    LOG_DEBUG(kModelLogTarget, "ModelManager: removed custom model from available models");
  } else {
    refresh_download_state();
    LOG_DEBUG(kModelLogTarget, "ModelManager: download status updated");
  }
  if (events != nullptr) (void)platform::emit(*events, ModelDeletedEvent{id});
  return {};
}

}  // namespace murmex::models
