// Our client of the model hub: fetches one file of a repository revision into
// the shared cache that hub tools on the machine use, so a file fetched by
// any of them is found by all. A one-byte probe learns the size, the commit
// and the entity tag; range requests (up to 8 at a time) fill a partial file
// that always stays a contiguous prefix of the file, so an interrupted
// transfer resumes where it stopped; a file lock keeps two transfers of one
// file apart; the finished file becomes the blob, with the snapshot link and
// the ref beside it.
//
// A saved access token is sent only to the hub's own origin, never logged and
// never put into an error text.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app_context/app_handle.h"
#include "common/cancel_token.h"
#include "common/clock.h"
#include "common/expected.h"
#include "common/http_client.h"
#include "common/result.h"

namespace murmex::models {

// The compiled-in address of the public model hub; tests point it elsewhere
// through the address override named kHubAddressName.
inline constexpr std::string_view kHubBaseUrl = "https://huggingface.co";
inline constexpr std::string_view kHubAddressName = "model-hub";
std::string hub_base_url(const http::NetworkOverrides& network);

// The callbacks of one file download.
class HubProgress {
 public:
  virtual ~HubProgress() = default;
  // Once, with the file's size, before any data moves.
  virtual void begin(std::uint64_t total, std::string_view file_name) = 0;
  // First with the offset a transfer resumes from (0 for a fresh file), then
  // for each piece of data, from several range requests at once.
  virtual void advance(std::uint64_t bytes) = 0;
  // Once, after every range has been written.
  virtual void finish() = 0;
};

// How many ranges of one file the hub client fetches side by side.
inline constexpr std::size_t kParallelRanges = 8;

struct HubClientConfig {
  std::filesystem::path cache_root{};
  std::optional<std::string> token{};  // the saved access token
  std::string endpoint{};              // scheme and host of the hub, no trailing "/"
  bool progress_display = false;       // the client draws nothing itself; kept for the settings' sake
  std::size_t max_parallel_ranges = kParallelRanges;
  std::uint64_t range_size = 4 * 1024 * 1024;
  std::shared_ptr<Clock> clock = system_clock();
  // Where the ranges of a file are fetched side by side.
  std::shared_ptr<Runtime> runtime{};
  Clock::Duration lock_wait = std::chrono::seconds(10);
  // A file the probe finds larger than this is not fetched.
  std::optional<std::uint64_t> max_file_size{};
  http::NetworkOverrides network{};
};

// The configuration the process environment gives: the cache root of
// hf_cache_root, the token saved beside the cache ("token" in its parent
// folder) and the handle's network overrides. Fails when no cache root can be had.
Result<HubClientConfig> hub_config_from_environment(const AppHandle& app);

// How a file download ended when it did not give a path: the caller treats a
// cancellation as a quiet end, every other failure as an error.
struct HubFailure {
  bool cancelled = false;  // the cancelled outcome ("Download cancelled")
  std::string message{};
};

class HubClient {
 public:
  // Checks the configuration: the token must be sendable as a header.
  static Result<HubClient> build(HubClientConfig config);

  // The snapshot entry of `file` of `repo_id` at `revision` in the cache, or
  // how it failed. The cancel token is looked at before the first request,
  // once the partial data is prepared, and each time a finished range is
  // awaited; partial data and the lock file stay after a failure.
  Expected<std::filesystem::path, HubFailure> download(std::string_view repo_id, std::string_view revision,
                                                std::string_view file, HubProgress& progress,
                                                const CancelToken& cancel) const;

  const HubClientConfig& config() const { return config_; }

 private:
  explicit HubClient(HubClientConfig config) : config_(std::move(config)) {}
  HubClientConfig config_;
};

// A revision as it goes into an address: every "/" written as "%2F".
std::string escape_revision(std::string_view revision);

}  // namespace murmex::models
