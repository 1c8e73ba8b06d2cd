#include "models/hub_download.h"

#include <limits>

#include "common/log.h"
#include "models/download_guard.h"
#include "models/download_limits.h"
#include "models/model_events.h"
#include "models/model_manager.h"
#include "platform/events.h"

namespace murmex::models {

namespace {
constexpr Clock::Duration kHubProgressInterval = std::chrono::milliseconds(100);
}

HubProgressReporter::HubProgressReporter(const AppHandle& app, std::string model_id)
    : app_(app), model_id_(std::move(model_id)), state_(std::make_shared<State>()) {
  state_->last_event = app_.clock().now();
}

void HubProgressReporter::begin(std::uint64_t total, std::string_view) {
  {
    std::lock_guard lock(state_->mutex);
    state_->total = total;
    state_->downloaded = 0;
    state_->last_event = app_.clock().now();
  }
  report(0, total);
}

void HubProgressReporter::advance(std::uint64_t bytes) {
  bool due = false;
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
  {
    std::lock_guard lock(state_->mutex);
    const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - state_->downloaded;
    state_->downloaded += bytes < room ? bytes : room;
    const auto now = app_.clock().now();
    const auto elapsed = now > state_->last_event ? now - state_->last_event : Clock::Duration::zero();
    due = elapsed >= kHubProgressInterval || (state_->total != 0 && state_->downloaded >= state_->total);
    if (due) {
      state_->last_event = now;
      downloaded = state_->downloaded;
      total = state_->total;
    }
  }
  if (due) report(downloaded, total);
}

void HubProgressReporter::finish() {
  std::uint64_t most;
  {
    std::lock_guard lock(state_->mutex);
    most = std::max(state_->total, state_->downloaded);
  }
  report(most, most);
}

void HubProgressReporter::report(std::uint64_t downloaded, std::uint64_t total) const {
  if (const auto& events = app_.platform().events) {
    (void)platform::emit(*events, make_download_progress(model_id_, downloaded, total));
  }
}

Status ModelManager::download_from_hub(const ModelInfo& model, const HuggingFaceSource& source,
                                       const CancelToken& cancel, DownloadGuard& guard) {
  const std::string& id = model.id;
  platform::EventSink* events = app_.platform().events.get();
  if (default_model_path(id) || resolve_hf_cached_file(source.repo_id, source.revision, model.filename)) {
    refresh_download_state();
    if (events != nullptr) (void)platform::emit(*events, DownloadCompleteEvent{id});
    return {};
  }
  set_downloading(*registry_, id);
  LOG_INFO(kModelLogTarget, "Downloading HF model {} from {}@{} ({})", id, source.repo_id, source.revision,
           model.filename);
  auto config = hub_config_from_environment(app_);
  if (!config) return make_error("Failed to init Hugging Face API: {}", config.error());
  config->endpoint = hub_base_url(config->network);
  config->progress_display = false;
  config->max_parallel_ranges = kParallelRanges;
  config->max_file_size = download_size_cap(model);
  auto client = HubClient::build(std::move(*config));
  if (!client) return make_error("Failed to init Hugging Face API: {}", client.error());

  HubProgressReporter reporter(app_, id);
  auto outcome = client->download(source.repo_id, source.revision, model.filename, reporter, cancel);
  if (!outcome) {
    const HubFailure& failed = outcome.error();
    if (failed.cancelled) {
      LOG_INFO(kModelLogTarget, "HF download cancelled for: {}", id);
      return {};
    }
    return make_error("Hugging Face download failed: {}", failed.message);
  }
  guard.complete();
  refresh_download_state();
  release_token(*active_downloads_, id);
  if (events != nullptr) (void)platform::emit(*events, DownloadCompleteEvent{id});
  LOG_INFO(kModelLogTarget, "HF model {} downloaded", id);
  return {};
}

}  // namespace murmex::models
