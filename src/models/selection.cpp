// Keeping the registry and the user's model choice in line with the disk:
// the status refresh, the default model's selection and the auto-selection.
#include <system_error>

#include "common/log.h"
#include "models/model_manager.h"
#include "settings/settings_service.h"

namespace murmex::models {
namespace {

namespace fs = std::filesystem;

std::uint64_t partial_size_of(const fs::path& partial) {
  std::error_code ec;
  auto size = fs::file_size(partial, ec);
  return ec ? 0 : size;
}

}  // namespace

void ModelManager::refresh_download_state() {
  // The registry lock is held across the file checks, so no download or
  // deletion sees a half-refreshed registry. Inside it, the default-record
  // and extracting locks are taken briefly (registry first, always).
  std::lock_guard lock(registry_->mutex);
  std::error_code ec;
  for (auto& [id, m] : registry_->models) {
    if (const auto* hub = std::get_if<HuggingFaceSource>(&m.source)) {
      m.is_downloaded = default_model_path(id).has_value() ||
                        resolve_hf_cached_file(hub->repo_id, hub->revision, m.filename).has_value();
      m.is_downloading = false;
      m.partial_size = 0;
      continue;
    }
    const fs::path model_path = models_dir_ / m.filename;
    const fs::path partial = models_dir_ / (m.filename + ".partial");
    if (!m.is_directory) {
      m.is_downloaded = fs::exists(fs::symlink_status(model_path, ec));
      m.is_downloading = false;
      m.partial_size = partial_size_of(partial);
      continue;
    }
    bool extracting;
    {
      std::lock_guard extracting_lock(extracting_models_->mutex);
      extracting = extracting_models_->ids.count(id) != 0;
    }
    const fs::path working = models_dir_ / (m.filename + ".extracting");
    if (!extracting && fs::exists(fs::symlink_status(working, ec))) {
      LOG_WARN(kModelLogTarget, "Cleaning up interrupted extraction for model: {}", id);
      fs::remove_all(working, ec);
    }
    m.is_downloaded = fs::is_directory(model_path, ec);
    m.is_downloading = false;
    m.partial_size = partial_size_of(partial);
  }
}

void ModelManager::select_bundled_model() {
  std::string default_id;
  {
    std::lock_guard lock(default_record_mutex_);
    if (!default_model_record_) return;
    default_id = default_model_record_->first;
  }
  auto choice_stands = [&](const settings::AppSettings& s) {
    std::lock_guard lock(registry_->mutex);
    auto it = registry_->models.find(s.selected_model);
    return !s.selected_model.empty() && it != registry_->models.end() && it->second.is_downloaded;
  };
  if (choice_stands(settings::get_settings(app_))) return;
  LOG_INFO(kModelLogTarget, "Selecting bundled speech model {}", default_id);
  // Decided again inside the store's transaction, so a choice made meanwhile survives.
  auto stored = settings::save_settings(app_, [&](settings::AppSettings& s) {
    if (!choice_stands(s)) s.selected_model = default_id;
  });
  if (!stored) LOG_ERROR(kModelLogTarget, "Could not select the bundled speech model: {}", stored.error());
}

void ModelManager::auto_select_model() {
  auto s = settings::get_settings(app_);
  if (!s.selected_model.empty()) {
    bool known;
    {
      std::lock_guard lock(registry_->mutex);
      known = registry_->models.count(s.selected_model) != 0;
    }
    if (!known) {
      LOG_INFO(kModelLogTarget, "Selected model '{}' not found in available models, clearing selection",
               s.selected_model);
      auto cleared = settings::update_settings(app_, [&](settings::AppSettings& stored) {
        if (stored.selected_model == s.selected_model) stored.selected_model.clear();
      });
      if (!cleared) {
        LOG_ERROR(kModelLogTarget, "Could not clear the model selection: {}", cleared.error());
        return;
      }
      s = std::move(cleared).value();
    }
  }
  if (!s.onboarding_completed) {
    LOG_DEBUG(kModelLogTarget, "Skipping model auto-selection until onboarding is complete");
    return;
  }
  if (!s.selected_model.empty()) return;
  for (const auto& model : list_available_models()) {
    if (!model.is_downloaded) continue;
    LOG_INFO(kModelLogTarget, "Auto-selecting model: {} ({})", model.id, model.name);
    auto stored = settings::save_settings(app_, [&](settings::AppSettings& s) { s.selected_model = model.id; });
    if (!stored) {
      LOG_ERROR(kModelLogTarget, "Could not auto-select model {}: {}", model.id, stored.error());
      return;
    }
    LOG_INFO(kModelLogTarget, "Successfully auto-selected model: {}", model.id);
    return;
  }
}

}  // namespace murmex::models
