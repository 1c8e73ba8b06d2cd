#include "models/direct_transfer.h"

#include <algorithm>
#include <system_error>

#include "common/content_range.h"
#include "common/http_status.h"
#include "common/log.h"
#include "common/utf8_path.h"
#include "models/model_events.h"
#include "models/model_manager.h"
#include "platform/events.h"
#include "platform/files.h"

namespace murmex::models {
namespace {

constexpr Clock::Duration kTransferProgressInterval = std::chrono::milliseconds(100);

// "bytes */{size}" of a 416 answer: the size the server has.
std::optional<std::uint64_t> unsatisfied_range_size(const http::ResponseHead& head) {
  const auto range = http::answered_range(head.header("content-range"));
  if (!range || range->first) return std::nullopt;
  return range->total;
}

}  // namespace

DirectTransfer::DirectTransfer(ModelManager& manager, std::string model_id, std::filesystem::path partial,
                               std::uint64_t offset, const CancelToken& cancel, bool hash, std::uint64_t cap)
    : manager_(manager), model_id_(std::move(model_id)), partial_(std::move(partial)), offset_(offset),
      cancel_(cancel), hash_(hash), cap_(cap) {}

DirectTransfer::~DirectTransfer() { (void)close(); }

http::Flow DirectTransfer::on_head(const http::ResponseHead& head) {
  if (offset_ > 0 && head.status == 200) {
    LOG_WARN(kModelLogTarget, "Server doesn't support range requests for model {}, restarting download", model_id_);
    restart_ = Restart::WithoutRange;
    return http::Flow::Stop;
  }
  if (offset_ > 0 && head.status == 416) {
    // The partial file may already hold the whole file (an earlier attempt
    // ended after its last byte); otherwise it cannot be resumed, and is
    // never kept to be refused again.
    restart_ = unsatisfied_range_size(head) == offset_ ? Restart::AlreadyComplete : Restart::WithoutRange;
    return http::Flow::Stop;
  }
  if (head.status < 200 || head.status > 299) {
    failure_ = make_error("Failed to download model: HTTP {}", http::status_text(head.status));
    return http::Flow::Stop;
  }
  if (head.status == 206) {
    // Bytes from anywhere but the end of the partial file would be appended
    // in the wrong place; a server that answers so is asked for the whole file.
    const auto first = http::answered_range_start(head.header("content-range"));
    if (first != offset_) {
      if (offset_ > 0) {
        LOG_WARN(kModelLogTarget, "Server answered the range request for model {} from byte {} instead of {}, "
                 "restarting download", model_id_, first ? fmt::format("{}", *first) : std::string("none"), offset_);
        restart_ = Restart::WithoutRange;
      } else {
        failure_ = make_error("Failed to download model: the server sent a part of the file that was not asked for");
      }
      return http::Flow::Stop;
    }
  }
  if (const auto stated = head.content_length; stated && (*stated > cap_ || offset_ > cap_ - *stated)) {
    failure_ = make_error("Failed to download model: the server announces {} bytes after the {} already here, "
                          "more than the {} bytes this model may have",
                          *stated, offset_, cap_);
    return http::Flow::Stop;
  }
  length_stated_ = head.content_length.has_value();
  total_ = head.content_length.value_or(0) + offset_;
  downloaded_ = offset_;
  auto opened = PartialDownload::open(partial_, offset_, hash_ ? &manager_.app().runtime() : nullptr);
  if (!opened) {
    failure_ = make_error("cannot open {}: {}", utf8_path(partial_), opened.error());
    return http::Flow::Stop;
  }
  file_.emplace(std::move(*opened));
  last_event_ = clock().now();
  emit_progress(false);
  return http::Flow::Continue;
}

http::Flow DirectTransfer::on_data(std::string_view chunk) {
  if (cancel_.is_cancelled()) {
    (void)close();
    cancelled_ = true;
    LOG_INFO(kModelLogTarget, "Download cancelled for: {}", model_id_);
    return http::Flow::Stop;
  }
  if (chunk.size() > cap_ - std::min(downloaded_, cap_)) {
    // Whatever this is, it is not the model: it is not kept to be resumed.
    (void)close();
    std::error_code ignored;
    std::filesystem::remove(partial_, ignored);
    failure_ = make_error("Failed to download model: the server sent more than the {} bytes this model may have", cap_);
    return http::Flow::Stop;
  }
  if (auto written = file_->write(chunk); !written) {
    failure_ = make_error("cannot write {}: {}", utf8_path(partial_), written.error());
    return http::Flow::Stop;
  }
  downloaded_ += chunk.size();
  const auto now = clock().now();
  const auto elapsed = now > last_event_ ? now - last_event_ : Clock::Duration::zero();
  if (elapsed >= kTransferProgressInterval) {
    emit_progress(false);
    last_event_ = now;
  }
  return http::Flow::Continue;
}

Status DirectTransfer::finish() {
  emit_progress(true);
  return close();
}

Result<std::string> DirectTransfer::streamed_digest() {
  if (!file_) return make_error("no digest was computed");
  return file_->digest();
}

Status DirectTransfer::close() {
  if (!file_) return {};
  if (auto closed = file_->close(); !closed)
    return make_error("cannot write {}: {}", utf8_path(partial_), closed.error());
  return {};
}

Clock& DirectTransfer::clock() const { return manager_.app().clock(); }

void DirectTransfer::emit_progress(bool last) {
  const auto& events = manager_.app().platform().events;
  if (!events) return;
  DownloadProgress progress = make_download_progress(model_id_, downloaded_, total_);
  if (last && total_ == 0) progress.percentage = 100.0;
  (void)platform::emit(*events, progress);
}

}  // namespace murmex::models
