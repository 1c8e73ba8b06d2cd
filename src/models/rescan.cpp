// The background rescan of the models folder and the shared cache.
#include "common/log.h"
#include "models/discovery.h"
#include "models/model_events.h"
#include "models/model_manager.h"
#include "platform/events.h"

namespace murmex::models {

void ModelManager::rescan_models() {
  if (rescan_in_progress_->exchange(true)) {
    LOG_DEBUG(kModelLogTarget, "Model rescan already in progress; skipping");
    return;
  }
  // Cleared on every way out, an exception included.
  struct ClearFlag {
    std::atomic<bool>& flag;
    ~ClearFlag() { flag.store(false); }
  } clear{*rescan_in_progress_};

  // The passes work on a copy, so a slow disk never holds the registry lock.
  RegistryMap copy;
  {
    std::lock_guard lock(registry_->mutex);
    copy = registry_->models;
  }
  if (auto found = discover_custom_models(models_dir_, copy); !found) {
    LOG_WARN(kModelLogTarget, "Rescan: failed to discover custom models: {}", found.error());
  }
  discover_hf_cache_models(app_, copy);
  std::size_t added = 0;
  {
    std::lock_guard lock(registry_->mutex);
    for (auto& [id, model] : copy) {
      if (registry_->models.count(id) != 0) continue;
      registry_->models.emplace(id, std::move(model));
      ++added;
    }
  }
  refresh_download_state();
  auto_select_model();
  if (added > 0) LOG_INFO(kModelLogTarget, "Model rescan discovered {} new model(s)", added);
  if (const auto& events = app_.platform().events) (void)platform::emit(*events, ModelsUpdatedEvent{});
}

}  // namespace murmex::models
