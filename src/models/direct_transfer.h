// One answer of a direct model download streamed into the partial file:
// the status rules (a resumed request answered in full or refused), the
// cancel check before every chunk, the write, and the progress events at
// most every 100 ms (plus the first and the last).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/cancel_token.h"
#include "common/clock.h"
#include "common/http_client.h"
#include "common/result.h"
#include "models/partial_download.h"

namespace murmex::models {

class ModelManager;

class DirectTransfer final : public http::ResponseSink {
 public:
  enum class Restart {
    None,
    WithoutRange,     // ask again from byte 0
    AlreadyComplete,  // the partial file already holds the whole file
  };

  // With `hash`, the file's SHA-256 is computed while the bytes arrive (the
  // resumed prefix read back first), for the check after the transfer. The
  // file never grows past `cap` bytes: an answer that says it would is
  // refused, and one that grows past it deletes the partial file.
  DirectTransfer(ModelManager& manager, std::string model_id, std::filesystem::path partial, std::uint64_t offset,
                 const CancelToken& cancel, bool hash, std::uint64_t cap);
  ~DirectTransfer() override;

  http::Flow on_head(const http::ResponseHead& head) override;
  http::Flow on_data(std::string_view chunk) override;

  // Ends the transfer: the last progress event, then the file is closed.
  Status finish();
  Status close();

  // The digest of the whole partial file; only after finish() and when hashing.
  Result<std::string> streamed_digest();

  Restart restart() const { return restart_; }
  bool cancelled() const { return cancelled_; }
  const std::optional<Error>& failure() const { return failure_; }
  std::uint64_t total() const { return total_; }
  // Whether the answer stated its length, so that the file's size can be checked.
  bool length_stated() const { return length_stated_; }

 private:
  Clock& clock() const;
  void emit_progress(bool last);

  ModelManager& manager_;
  std::string model_id_;
  std::filesystem::path partial_;
  std::uint64_t offset_;
  const CancelToken& cancel_;
  bool hash_;
  std::uint64_t cap_;
  std::optional<PartialDownload> file_;
  std::uint64_t total_ = 0;
  bool length_stated_ = false;
  std::uint64_t downloaded_ = 0;
  Clock::TimePoint last_event_{};
  Restart restart_ = Restart::None;
  bool cancelled_ = false;
  std::optional<Error> failure_;
};

}  // namespace murmex::models
