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
#include "common/utf8_path.h"
#include "models/direct_transfer.h"
#include "models/partial_download.h"
#include "models/download_limits.h"
#include "models/download_guard.h"
#include "models/model_events.h"
#include "models/model_manager.h"
#include "models/verify_extract.h"
#include "platform/events.h"

namespace murmex::models {
namespace {

namespace fs = std::filesystem;

// Whether the installed model is in its place: a folder for a directory
// model (a stray file there never counts, so it cannot block the download
// for good), anything for a single-file model.
bool installed(const ModelInfo& model, const fs::path& path) {
  std::error_code ec;
  if (model.is_directory) return fs::is_directory(path, ec);
  return fs::exists(fs::symlink_status(path, ec));
}

// Hands a download's outcome to the requests that joined it once the
// download has ended, however it ended (an exception included).
class OutcomeRecorder {
 public:
  OutcomeRecorder(ActiveDownloads& active, std::string id, std::shared_ptr<DownloadOutcome> outcome)
      : active_(active), id_(std::move(id)), outcome_(std::move(outcome)) {}
  OutcomeRecorder(const OutcomeRecorder&) = delete;
  OutcomeRecorder& operator=(const OutcomeRecorder&) = delete;
  ~OutcomeRecorder() {
    {
      std::lock_guard lock(active_.mutex);
      outcome_->status = status_.value_or(make_error("Download of model {} ended abnormally", id_));
      // A download of the same model started since (after this one let its
      // token go) keeps its own entry.
      if (auto it = active_.outcomes.find(id_); it != active_.outcomes.end() && it->second == outcome_) {
        active_.outcomes.erase(it);
      }
    }
    active_.changed.notify_all();
  }

  const Status& record(Status status) { return *(status_ = std::move(status)); }

 private:
  ActiveDownloads& active_;
  std::string id_;
  std::shared_ptr<DownloadOutcome> outcome_;
  std::optional<Status> status_;
};

}  // namespace

// ---- registration --------------------------------------------------------------

ModelManager::DownloadClaim ModelManager::claim_download(const std::string& id) {
  std::lock_guard lock(active_downloads_->mutex);
  auto& outcome = active_downloads_->outcomes[id];
  if (active_downloads_->tokens.count(id) != 0 && outcome) return {std::nullopt, outcome};
  CancelToken token;
  active_downloads_->tokens.insert_or_assign(id, token);
  outcome = std::make_shared<DownloadOutcome>();
  return {token, outcome};
}

Status ModelManager::wait_for_outcome(const std::shared_ptr<DownloadOutcome>& outcome) {
  std::unique_lock lock(active_downloads_->mutex);
  active_downloads_->changed.wait(lock, [&] { return outcome->status.has_value(); });
  return *outcome->status;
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
  std::lock_guard lock(active.mutex);
  active.tokens.erase(id);  // dropped, not cancelled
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
  // for the running download and ends as it ends.
  auto claim = claim_download(id);
  if (!claim.token) {
    LOG_INFO(kModelLogTarget, "Download of model {} already running; waiting for it", id);
    return wait_for_outcome(claim.outcome);
  }
  OutcomeRecorder recorder(*active_downloads_, id, claim.outcome);
  DownloadGuard guard(id, registry_, active_downloads_);
  if (const auto* hub = std::get_if<HuggingFaceSource>(&model->source)) {
    return recorder.record(download_from_hub(*model, *hub, *claim.token, guard));
  }
  return recorder.record(download_direct(*model, std::get<UrlSource>(model->source), *claim.token, guard));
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
    if (ec) return make_error("cannot read the size of {}: {}", utf8_path(partial), ec.message());
    LOG_INFO(kModelLogTarget, "Resuming download of model {} from byte {}", id, offset);
  } else {
    LOG_INFO(kModelLogTarget, "Starting fresh download of model {} from {}", id, source.url);
  }
  set_downloading(*registry_, id);

  http::Client client(http::Options{.clock = app_.clock_ptr(), .network = app_.network()});
  const std::uint64_t cap = download_size_cap(model);
  std::uint64_t total = 0;
  bool length_stated = false;
  bool complete_already = false;
  std::optional<Result<std::string>> streamed;
  for (int attempt = 0; attempt < 2; ++attempt) {
    http::Request request{.url = source.url};
    if (offset > 0) request.headers.push_back({"Range", fmt::format("bytes={}-", offset)});
    DirectTransfer transfer(*this, id, partial, offset, cancel, source.sha256.has_value(), cap);
    auto outcome = client.fetch(request, transfer, &cancel);
    if (!outcome) return std::move(outcome).take_error();
    if (outcome->end == http::End::Cancelled || transfer.cancelled()) {
      if (outcome->end == http::End::Cancelled) LOG_INFO(kModelLogTarget, "Download cancelled for: {}", id);
      return {};
    }
    if (transfer.failure()) return *transfer.failure();
    // A connection that dropped early is a transport error like any other:
    // the bytes that came are kept, and the next attempt resumes after them.
    if (auto whole = http::require_whole_body(*outcome); !whole) return whole;
    if (transfer.restart() == DirectTransfer::Restart::AlreadyComplete) {
      complete_already = true;
      total = offset;
      if (const auto& events = app_.platform().events) {
        (void)platform::emit(*events, make_download_progress(id, offset, offset));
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
    length_stated = transfer.length_stated();
    if (source.sha256) streamed = transfer.streamed_digest();
    break;
  }
  // Without a stated length there is nothing to check the size against; a
  // resumed answer without one says nothing of the file's size either.
  if (!complete_already && length_stated) {
    const auto on_disk = fs::file_size(partial, ec);
    if (ec) return make_error("cannot read the size of {}: {}", utf8_path(partial), ec.message());
    if (on_disk != total) {
      remove_quietly(partial);
      return make_error("Download incomplete: expected {} bytes, got {} bytes", total, on_disk);
    }
  }

  platform::EventSink* events = app_.platform().events.get();
  if (events != nullptr) (void)platform::emit(*events, VerificationStartedEvent{id});
  LOG_INFO(kModelLogTarget, "Verifying SHA256 for model {}...", id);
  auto verified = app_.runtime().spawn_blocking([partial, id, expected = source.sha256, streamed = std::move(streamed)] {
                             return verify_model_sha256(partial, id, expected, streamed);
                           }).wait();
  if (!verified) return make_error("SHA256 task panicked: {}", verified.error());
  if (!*verified) return std::move(*verified).take_error();
  if (events != nullptr) (void)platform::emit(*events, VerificationCompletedEvent{id});

  if (model.is_directory) {
    if (auto extracted = extract_model_archive(*this, id, model.filename, partial, cap); !extracted) return extracted;
  } else {
    fs::rename(partial, model_path, ec);
    if (ec) return make_error("cannot move {}: {}", utf8_path(partial), ec.message());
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
  if (events != nullptr) (void)platform::emit(*events, DownloadCompleteEvent{id});
  LOG_INFO(kModelLogTarget, "Successfully downloaded model {} to {}", id, utf8_path(model_path));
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
  if (const auto& events = app_.platform().events) (void)platform::emit(*events, DownloadCancelledEvent{id});
  LOG_INFO(kModelLogTarget, "Download cancellation initiated for: {}", id);
}

}  // namespace murmex::models
