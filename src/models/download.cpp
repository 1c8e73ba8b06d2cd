// The model download task: one registry model fetched to its place, over
// HTTP with resumption (direct downloads) or from the model hub; and the
// cancellation of a running download.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "common/http_client.h"
#include "common/http_status.h"
#include "common/log.h"
#include "common/runtime.h"
#include "models/direct_transfer.h"
#include "models/download_guard.h"
#include "models/model_events.h"
#include "models/model_manager.h"
#include "models/verify_extract.h"
#include "platform/events.h"

namespace murmex::models {
namespace {

namespace fs = std::filesystem;

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// Whether the installed model is in its place: a folder for a directory
// model (a stray file there never counts, so it cannot block the download
// for good), anything for a single-file model.
bool installed(const ModelInfo& model, const fs::path& path) {
  std::error_code ec;
  if (model.is_directory) return fs::is_directory(path, ec);
  return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

// ---- registration --------------------------------------------------------------

std::optional<CancelToken> ModelManager::claim_download(const std::string& id) {
  std::lock_guard lock(active_downloads_->mutex);
  if (active_downloads_->tokens.count(id) != 0) return std::nullopt;
  CancelToken token;
  active_downloads_->tokens.emplace(id, token);
  return token;
}

void ModelManager::wait_for_download_to_end(const std::string& id) {
  std::unique_lock lock(active_downloads_->mutex);
  active_downloads_->changed.wait(lock, [&] { return active_downloads_->tokens.count(id) == 0; });
}

DownloadGuard::DownloadGuard(std::string id, std::shared_ptr<RegistryState> registry,
                             std::shared_ptr<ActiveDownloads> active)
    : id_(std::move(id)), registry_(std::move(registry)), active_(std::move(active)) {}

DownloadGuard::~DownloadGuard() {
  if (completed_) return;
  {
    std::lock_guard lock(registry_->mutex);
    if (auto it = registry_->models.find(id_); it != registry_->models.end()) it->second.is_downloading = false;
  }
  release_token(*active_, id_);
}

void release_token(ActiveDownloads& active, const std::string& id) {
  {
    std::lock_guard lock(active.mutex);
    active.tokens.erase(id);  // dropped, not cancelled
  }
  active.changed.notify_all();
}

void set_downloading(RegistryState& registry, const std::string& id) {
  std::lock_guard lock(registry.mutex);
  if (auto it = registry.models.find(id); it != registry.models.end()) it->second.is_downloading = true;
}

// ---- the task --------------------------------------------------------------------

Status ModelManager::download_model(const std::string& id) {
  auto model = lookup_model_info(id);
  if (!model) return make_error("Model not found: {}", id);
  if (std::holds_alternative<LocalSource>(model->source)) return make_error("No download source for model");
  // The same model is never fetched twice at once: a second request waits
  // for the running download and ends with it.
  auto claimed = claim_download(id);
  if (!claimed) {
    LOG_INFO(kModelLogTarget, "Download of model {} already running; waiting for it", id);
    wait_for_download_to_end(id);
    return {};
  }
  DownloadGuard guard(id, registry_, active_downloads_);
  if (const auto* hub = std::get_if<HuggingFaceSource>(&model->source)) {
    return download_from_hub(*model, *hub, *claimed, guard);
  }
  return download_direct(*model, std::get<UrlSource>(model->source), *claimed, guard);
}

Status ModelManager::download_direct(const ModelInfo& model, const UrlSource& source, const CancelToken& cancel,
                                     DownloadGuard& guard) {
  const std::string& id = model.id;
  const fs::path model_path = models_dir_ / model.filename;
  const fs::path partial = models_dir_ / (model.filename + ".partial");
  std::error_code ec;
  if (installed(model, model_path)) {
    remove_quietly(partial);
    refresh_download_state();
    return {};
  }
  std::uint64_t offset = 0;
  if (fs::exists(partial, ec)) {
    offset = fs::file_size(partial, ec);
    if (ec) return make_error("cannot read the size of {}: {}", partial.string(), ec.message());
    LOG_INFO(kModelLogTarget, "Resuming download of model {} from byte {}", id, offset);
  } else {
    LOG_INFO(kModelLogTarget, "Starting fresh download of model {} from {}", id, source.url);
  }
  set_downloading(*registry_, id);

  http::Client client(http::Options{.clock = app_.clock_ptr()});
  std::uint64_t total = 0;
  bool complete_already = false;
  std::optional<Result<std::string>> streamed;
  for (int attempt = 0; attempt < 2; ++attempt) {
    http::Request request{.url = source.url};
    if (offset > 0) request.headers.push_back({"Range", fmt::format("bytes={}-", offset)});
    DirectTransfer transfer(*this, id, partial, offset, cancel, source.sha256.has_value());
    auto outcome = client.fetch(request, transfer, &cancel);
    if (!outcome) return std::move(outcome).take_error();
    if (outcome->end == http::End::Cancelled || transfer.cancelled()) {
      if (outcome->end == http::End::Cancelled) LOG_INFO(kModelLogTarget, "Download cancelled for: {}", id);
      return {};
    }
    if (transfer.failure()) return *transfer.failure();
    if (transfer.restart() == DirectTransfer::Restart::AlreadyComplete) {
      complete_already = true;
      total = offset;
      if (const auto& events = app_.platform().events) {
        (void)emit_download_progress(*events, events::kDownloadProgress, make_download_progress(id, offset, offset));
      }
      break;
    }
    if (transfer.restart() == DirectTransfer::Restart::WithoutRange) {
      remove_quietly(partial);
      offset = 0;
      continue;
    }
    if (auto closed = transfer.finish(); !closed) return closed;
    total = transfer.total();
    if (source.sha256) streamed = transfer.streamed_digest();
    break;
  }
  if (!complete_already && total != 0) {
    const auto on_disk = fs::file_size(partial, ec);
    if (ec) return make_error("cannot read the size of {}: {}", partial.string(), ec.message());
    if (on_disk != total) {
      remove_quietly(partial);
      return make_error("Download incomplete: expected {} bytes, got {} bytes", total, on_disk);
    }
  }

  platform::EventSink* events = app_.platform().events.get();
  if (events != nullptr) emit_model_id_event(*events, events::kVerificationStarted, id);
  LOG_INFO(kModelLogTarget, "Verifying SHA256 for model {}...", id);
  auto verified = runtime().spawn_blocking([partial, id, expected = source.sha256, streamed = std::move(streamed)] {
                             return verify_model_sha256(partial, id, expected, streamed);
                           }).wait();
  if (!verified) return make_error("SHA256 task panicked: {}", verified.error());
  if (!*verified) return std::move(*verified).take_error();
  if (events != nullptr) emit_model_id_event(*events, events::kVerificationCompleted, id);

  if (model.is_directory) {
    if (auto extracted = extract_model_archive(*this, id, model.filename, partial); !extracted) return extracted;
  } else {
    fs::rename(partial, model_path, ec);
    if (ec) return make_error("cannot move {}: {}", partial.string(), ec.message());
  }

  guard.complete();
  {
    std::lock_guard lock(registry_->mutex);
    if (auto it = registry_->models.find(id); it != registry_->models.end()) {
      it->second.is_downloaded = true;
      it->second.is_downloading = false;
      it->second.partial_size = 0;
    }
  }
  release_token(*active_downloads_, id);
  if (events != nullptr) emit_model_id_event(*events, events::kDownloadComplete, id);
  LOG_INFO(kModelLogTarget, "Successfully downloaded model {} to {}", id, model_path.string());
  return {};
}

// ---- cancellation --------------------------------------------------------------

void ModelManager::cancel_download(const std::string& id) {
  LOG_DEBUG(kModelLogTarget, "ModelManager: cancel_download called for: {}", id);
  {
    std::lock_guard lock(active_downloads_->mutex);
    if (auto it = active_downloads_->tokens.find(id); it != active_downloads_->tokens.end()) {
      it->second.cancel();
      LOG_INFO(kModelLogTarget, "Cancellation token triggered for: {}", id);
    } else {
      LOG_WARN(kModelLogTarget, "No active download found for: {}", id);
    }
  }
  {
    std::lock_guard lock(registry_->mutex);
    if (auto it = registry_->models.find(id); it != registry_->models.end()) it->second.is_downloading = false;
  }
  refresh_download_state();
  if (const auto& events = app_.platform().events) emit_model_id_event(*events, events::kDownloadCancelled, id);
  LOG_INFO(kModelLogTarget, "Download cancellation initiated for: {}", id);
}

}  // namespace murmex::models
