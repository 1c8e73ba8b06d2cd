// The model manager: the one owner of what the program knows about speech
// models. It keeps the registry of model records, the models folder, the
// cancel tokens of running downloads, the models under extraction, the rescan
// flag and the record of the default model found on disk, and it carries out
// the registry's passes (status refresh, selection, discovery), downloads,
// cancellation and deletion.
//
// Locks: `registry`, `default record`, `active downloads` and `extracting`
// each have their own mutex, held for one short map operation. The status
// refresh alone holds the registry lock across its file checks and takes the
// default-record and extracting locks inside it: the registry lock always
// comes first, and no holder of those two ever waits for the registry lock.
// The selection passes may take the registry lock inside the settings
// store's transaction; nothing holds the registry lock while it reads or
// writes the settings.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app_context/app_handle.h"
#include "common/cancel_token.h"
#include "common/result.h"
#include "models/bundled_model.h"
#include "models/catalog.h"
#include "models/model_info.h"

namespace murmex::models {

class TranscriptionPort;
class DownloadGuard;

inline constexpr const char* kModelLogTarget = "murmex_app_lib::managers::model";

// The registry: model id to record; the key always equals the record's id.
struct RegistryState {
  std::mutex mutex;
  std::unordered_map<std::string, ModelInfo> models;
};

// How a running download ended, once it has: what the requests that joined
// it are told.
struct DownloadOutcome {
  std::optional<Status> status;
};

// The cancel tokens of running downloads, one per model id, and the outcome
// each download will have.
struct ActiveDownloads {
  std::mutex mutex;
  std::condition_variable changed;  // an outcome was recorded
  std::unordered_map<std::string, CancelToken> tokens;
  std::unordered_map<std::string, std::shared_ptr<DownloadOutcome>> outcomes;
};

struct ExtractingModels {
  std::mutex mutex;
  std::unordered_set<std::string> ids;
};

// What a manager is built from besides the application handle. Production
// uses the compiled-in catalog and default-model record; tests may give their own.
struct ModelSources {
  const std::vector<OfferedModel>* offered = nullptr;                       // none: offered_models()
  const std::unordered_map<std::string, std::uint32_t>* ranks = nullptr;   // none: recommended_rank_by_id()
  const BundledModelSpec* default_spec = nullptr;                            // none: bundled_model_spec()
};

class ModelManager {
 public:
  // A download on the runtime: its eight ranges side by side (the hub
  // client's kParallelRanges), the hash that follows them, the check or
  // unpacking of the finished file, and a rescan of the models folder.
  static constexpr RuntimeNeeds kRuntimeNeeds{.workers = 0, .blocking = 8 + 3};

  // Construction, step by step: the models folder, legacy entries, catalog
  // seeding, discovery, the default model, two file migrations and the
  // status and selection passes. The error is fatal to start-up.
  static Result<std::shared_ptr<ModelManager>> create(const AppHandle& app, ModelSources sources = {});

  ModelManager(const ModelManager&) = delete;
  ModelManager& operator=(const ModelManager&) = delete;

  const AppHandle& app() const { return app_; }
  const std::filesystem::path& models_dir() const { return models_dir_; }
  const BundledModelSpec& default_spec() const { return *spec_; }

  // ---- lookups the transcription service uses ----
  std::optional<ModelInfo> lookup_model_info(std::string_view id) const;
  void update_model_capabilities(std::string_view id, bool supports_streaming, bool supports_translation,
                                 bool supports_language_detection, std::vector<std::string> languages);
  std::optional<std::filesystem::path> default_model_path(std::string_view id) const;
  std::optional<std::filesystem::path> resolve_hf_cached_file(std::string_view repo_id, std::string_view revision,
                                                              std::string_view file) const;

  // ---- registry passes ----
  void refresh_download_state();
  void select_bundled_model();
  void auto_select_model();
  // The curated, downloaded and custom models in the list order.
  std::vector<ModelInfo> list_available_models() const;
  // Discovery again, merged without replacing anything; then refresh and
  // selection, and "models-updated". Skipped while another rescan runs.
  void rescan_models();

  // ---- downloads, cancellation, deletion ----
  // Runs a model's download to its end: success when the model is in place
  // or the download was cancelled. Never sends "model-download-failed".
  Status download_model(const std::string& id);
  // Triggers the model's cancel token (if a download runs), refreshes the
  // registry and sends "model-download-cancelled".
  void cancel_download(const std::string& id);
  // Removes a model's files (see the deletion rules); `transcription` unloads
  // the model when it is the selected one.
  Status delete_model(const std::string& id, TranscriptionPort& transcription);
  // Records a default model installed after start-up and marks its entry.
  void record_default_model(const std::string& id, const std::filesystem::path& path);

  // ---- registry access for the passes ----
  std::vector<ModelInfo> registry_snapshot() const;
  bool is_downloading(std::string_view id) const;

  // Shared parts a running download or extraction holds on to.
  const std::shared_ptr<RegistryState>& registry() const { return registry_; }
  const std::shared_ptr<ActiveDownloads>& active_downloads() const { return active_downloads_; }
  const std::shared_ptr<ExtractingModels>& extracting_models() const { return extracting_models_; }

 private:
  ModelManager(const AppHandle& app, std::filesystem::path models_dir, ModelSources sources);

  Status run_migrations();
  Status download_direct(const ModelInfo& model, const UrlSource& source, const CancelToken& cancel,
                         DownloadGuard& guard);
  Status download_from_hub(const ModelInfo& model, const HuggingFaceSource& source, const CancelToken& cancel,
                           DownloadGuard& guard);
  // Claims the id for a download: its new cancel token, or none when a
  // download of it already runs; with the outcome that download will have.
  struct DownloadClaim {
    std::optional<CancelToken> token;
    std::shared_ptr<DownloadOutcome> outcome;
  };
  DownloadClaim claim_download(const std::string& id);
  // The outcome of a download this request joined, once it has ended.
  Status wait_for_outcome(const std::shared_ptr<DownloadOutcome>& outcome);

  AppHandle app_;
  std::filesystem::path models_dir_;
  const std::vector<OfferedModel>* offered_;
  const std::unordered_map<std::string, std::uint32_t>* ranks_;
  const BundledModelSpec* spec_;

  std::shared_ptr<RegistryState> registry_ = std::make_shared<RegistryState>();
  std::shared_ptr<ActiveDownloads> active_downloads_ = std::make_shared<ActiveDownloads>();
  std::shared_ptr<ExtractingModels> extracting_models_ = std::make_shared<ExtractingModels>();
  std::shared_ptr<std::atomic<bool>> rescan_in_progress_ = std::make_shared<std::atomic<bool>>(false);
  mutable std::mutex default_record_mutex_;
  std::optional<std::pair<std::string, std::filesystem::path>> default_model_record_;
};

}  // namespace murmex::models
