#include "models/model_manager.h"

#include <system_error>

#include "common/log.h"
#include "common/utf8_path.h"
#include "models/discovery.h"
#include "models/hf_cache.h"
#include "models/legacy_entries.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "settings/portable.h"

namespace murmex::models {
namespace {

namespace fs = std::filesystem;

Error fs_error(std::string_view action, const fs::path& path, const std::error_code& ec) {
  return make_error("{} {}: {}", action, utf8_path(path), ec.message());
}

// Files the installer once shipped and that now live in the models folder.
constexpr std::array<std::string_view, 1> kFormerlyShipped = {"ggml-small.bin"};

}  // namespace

ModelManager::ModelManager(const AppHandle& app, fs::path models_dir, ModelSources sources)
    : app_(app),
      models_dir_(std::move(models_dir)),
      offered_(sources.offered != nullptr ? sources.offered : &offered_models()),
      ranks_(sources.ranks != nullptr ? sources.ranks : &recommended_rank_by_id()),
      spec_(sources.default_spec != nullptr ? sources.default_spec : &bundled_model_spec()) {}

Result<std::shared_ptr<ModelManager>> ModelManager::create(const AppHandle& app, ModelSources sources) {
  auto data_dir = settings::app_data_dir(app);
  if (!data_dir) return make_error("Failed to get app data dir: {}", data_dir.error());
  fs::path models_dir = *data_dir / "models";
  std::error_code ec;
  const auto status = fs::symlink_status(models_dir, ec);
  if (ec || status.type() == fs::file_type::not_found || fs::is_directory(models_dir, ec)) {
    if (auto created = platform::create_private_folders(models_dir, *data_dir); !created)
      return std::move(created).take_error();
  }

  std::shared_ptr<ModelManager> manager(new ModelManager(app, models_dir, sources));
  // Nothing else can see the manager yet, so its registry is filled without the lock.
  RegistryMap& registry = manager->registry_->models;
  for (auto& entry : legacy_model_entries(legacy_model_server_url(app.network()))) {
    std::string id = entry.id;
    registry.emplace(std::move(id), std::move(entry));
  }
  std::size_t seeded = 0;
  for (const auto& offered : *manager->offered_) {
    if (registry.count(offered.id) != 0) continue;
    registry.emplace(offered.id, offered_model_info(offered));
    ++seeded;
  }
  LOG_INFO(kModelLogTarget, "Seeded {} catalog model(s) into the registry", seeded);

  if (auto found = discover_custom_models(models_dir, registry); !found) {
    LOG_WARN(kModelLogTarget, "Failed to discover custom models: {}", found.error());
  }
  discover_hf_cache_models(app, registry);

  if (auto path = locate_default_model(app, *manager->spec_)) {
    const std::string id = manager->spec_->model_id();
    if (auto it = registry.find(id); it != registry.end()) {
      it->second.is_bundled = true;
      manager->default_model_record_ = std::make_pair(id, *path);
    }
  }

  if (auto migrated = manager->run_migrations(); !migrated) return std::move(migrated).take_error();

  manager->refresh_download_state();
  manager->select_bundled_model();
  manager->auto_select_model();
  return manager;
}

Status ModelManager::run_migrations() {
  const auto& resources = app_.platform().resources;
  std::error_code ec;
  for (std::string_view name : kFormerlyShipped) {
    if (!resources) break;
    auto shipped = resources->resolve_resource("resources/models/" + std::string(name));
    if (!shipped || !fs::exists(*shipped, ec)) continue;
    const fs::path target = models_dir_ / name;
    if (fs::exists(target, ec)) continue;
    LOG_INFO(kModelLogTarget, "Migrating bundled model {} to user directory", name);
    if (auto copied = platform::copy_to_new_file(*shipped, target); !copied) return copied;
    LOG_INFO(kModelLogTarget, "Successfully migrated {}", name);
  }

  // GigaAM once came as one file; it is now a folder with its vocabulary.
  const fs::path old_file = models_dir_ / "giga-am-v3.int8.onnx";
  const fs::path new_dir = models_dir_ / "giga-am-v3-int8";
  std::error_code old_ec, new_ec;
  const bool old_exists = fs::exists(old_file, old_ec);
  const bool new_exists = fs::exists(fs::symlink_status(new_dir, new_ec));
  if (!old_exists || new_exists) return {};
  LOG_INFO(kModelLogTarget, "Migrating GigaAM from single-file to directory format");
  if (!resources) return make_error("Failed to resolve GigaAM vocab path: no resource directory");
  auto vocab = resources->resolve_resource("resources/models/gigaam_vocab.txt");
  if (!vocab) return make_error("Failed to resolve GigaAM vocab path: {}", vocab.error());
  if (log::enabled(log::Level::Info, kModelLogTarget)) {
    LOG_INFO(kModelLogTarget, "Resolved vocab path: {} (exists: {})", vocab->string(), fs::exists(*vocab, ec));
    LOG_INFO(kModelLogTarget, "Old file: {} (exists: {})", utf8_path(old_file), fs::exists(old_file, ec));
    LOG_INFO(kModelLogTarget, "New dir: {} (exists: {})", utf8_path(new_dir), fs::exists(new_dir, ec));
  }
  if (auto created = platform::create_private_folders(new_dir); !created) return std::move(created).take_error();
  fs::rename(old_file, new_dir / "model.int8.onnx", ec);
  if (ec) return fs_error("cannot move", old_file, ec);
  if (auto copied = platform::copy_to_new_file(*vocab, new_dir / "vocab.txt"); !copied) return copied;
  fs::remove(models_dir_ / "giga-am-v3.int8.onnx.partial", ec);
  LOG_INFO(kModelLogTarget, "GigaAM migration complete");
  return {};
}

std::optional<ModelInfo> ModelManager::lookup_model_info(std::string_view id) const {
  std::lock_guard lock(registry_->mutex);
  auto it = registry_->models.find(std::string(id));
  if (it == registry_->models.end()) return std::nullopt;
  return it->second;
}

void ModelManager::update_model_capabilities(std::string_view id, bool supports_streaming, bool supports_translation,
                                             bool supports_language_detection, std::vector<std::string> languages) {
  auto normalized = normalize_languages(std::move(languages));
  std::lock_guard lock(registry_->mutex);
  auto it = registry_->models.find(std::string(id));
  if (it == registry_->models.end()) return;
  ModelInfo& m = it->second;
  m.supports_streaming = supports_streaming;
  m.supports_translation = supports_translation;
  m.supports_language_detection = supports_language_detection;
  if (!normalized.empty()) {
    m.supports_language_selection = normalized.size() > 1;
    m.supported_languages = std::move(normalized);
  }
}

std::optional<fs::path> ModelManager::default_model_path(std::string_view id) const {
  std::lock_guard lock(default_record_mutex_);
  if (default_model_record_ && default_model_record_->first == id) return default_model_record_->second;
  return std::nullopt;
}

std::optional<fs::path> ModelManager::resolve_hf_cached_file(std::string_view repo_id, std::string_view revision,
                                                             std::string_view file) const {
  return models::resolve_hf_cached_file(app_, repo_id, revision, file);
}

void ModelManager::record_default_model(const std::string& id, const fs::path& path) {
  {
    std::lock_guard lock(registry_->mutex);
    auto it = registry_->models.find(id);
    if (it == registry_->models.end()) return;
    it->second.is_bundled = true;
  }
  std::lock_guard lock(default_record_mutex_);
  default_model_record_ = std::make_pair(id, path);
}

std::vector<ModelInfo> ModelManager::registry_snapshot() const {
  std::lock_guard lock(registry_->mutex);
  std::vector<ModelInfo> out;
  out.reserve(registry_->models.size());
  for (const auto& [id, model] : registry_->models) out.push_back(model);
  return out;
}

bool ModelManager::is_downloading(std::string_view id) const {
  std::lock_guard lock(registry_->mutex);
  auto it = registry_->models.find(std::string(id));
  return it != registry_->models.end() && it->second.is_downloading;
}

}  // namespace murmex::models
