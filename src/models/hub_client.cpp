#include "models/hub_client.h"

#include <deque>
#include <fstream>
#include <system_error>

#include <fmt/core.h>

#include "common/content_range.h"
#include "common/http_client.h"
#include "common/http_status.h"
#include "common/url.h"
#include "common/runtime.h"
#include "common/unicode.h"
#include "common/utf8_path.h"
#include "models/hf_cache.h"
#include "models/partial_download.h"
#include "platform/file_lock.h"
#include "platform/files.h"

namespace murmex::models {
namespace {

namespace fs = std::filesystem;

HubFailure failure(std::string message) { return HubFailure{false, std::move(message)}; }
HubFailure io_failure(const std::string& what) { return failure("I/O error " + what); }
HubFailure cancelled() { return HubFailure{true, "Download cancelled"}; }

// Visible ASCII and tab: what a header value the client uses may hold.
bool is_header_text(std::string_view value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

// The first header of this name along the answers, in order.
const std::string* first_header(const http::Outcome& outcome, std::string_view name) {
  for (const auto& head : outcome.redirects) {
    if (const auto* value = head.header(name)) return value;
  }
  return outcome.head.header(name);
}

// The probe needs the answers' heads only; a server that ignores the range
// is not allowed to stream the whole file into it.
class HeadOnly final : public http::ResponseSink {
 public:
  http::Flow on_head(const http::ResponseHead&) override { return http::Flow::Stop; }
  http::Flow on_data(std::string_view) override { return http::Flow::Stop; }
};

// A sink that keeps one range's bytes and reports each piece as it comes.
class RangeSink final : public http::ResponseSink {
 public:
  RangeSink(HubProgress& progress, std::uint64_t first, std::uint64_t length)
      : progress_(progress), first_(first), last_(first + length - 1) {
    body.reserve(length);
  }
  http::Flow on_head(const http::ResponseHead& head) override {
    status = head.status;
    if (status != 206) return http::Flow::Stop;
    // The bytes are appended where this range belongs: any other part of the
    // file, or more of it, would leave the partial file corrupt.
    const std::string* range = head.header("content-range");
    const auto answered = http::parse_content_range(range != nullptr ? *range : std::string_view());
    if (!answered || answered->first != first_ || answered->last != last_) {
      const std::string named = range == nullptr          ? "no content range"
                                : is_header_text(*range) ? *range
                                                         : "an unreadable content range";
      refused = fmt::format("the server answered the range bytes={}-{} with {}", first_, last_, named);
      return http::Flow::Stop;
    }
    return http::Flow::Continue;
  }
  http::Flow on_data(std::string_view chunk) override {
    body.append(chunk);
    progress_.advance(chunk.size());
    return http::Flow::Continue;
  }
  int status = 0;
  std::string refused;  // why the answer's range was not taken
  std::string body;

 private:
  HubProgress& progress_;
  std::uint64_t first_;
  std::uint64_t last_;
};

struct RangeJob {
  std::uint64_t start = 0;
  std::uint64_t length = 0;
  Task<Result<std::string>> task;
};

}  // namespace

std::string hub_base_url(const http::NetworkOverrides& network) { return network.address(kHubAddressName, kHubBaseUrl); }

std::string escape_revision(std::string_view revision) {
  std::string out;
  for (char c : revision) {
    if (c == '/') {
      out += "%2F";
    } else {
      out += c;
    }
  }
  return out;
}

Result<HubClientConfig> hub_config_from_environment(const AppHandle& app) {
  auto root = hf_cache_root(app);
  if (!root) return make_error("cannot find the model-hub cache folder: neither HF_HOME nor the profile folder is set");
  HubClientConfig config;
  config.cache_root = *root;
  config.clock = app.clock_ptr();
  config.network = app.network();
  config.runtime = app.runtime_ptr();
  // The token hub tools save beside the cache; a long file cannot be one.
  if (auto text = platform::read_outside_file(root->parent_path() / "token", 4096)) {
    const std::string_view token = unicode::trim(*text);
    if (!token.empty()) config.token = std::string(token);
  }
  return config;
}

Result<HubClient> HubClient::build(HubClientConfig config) {
  if (config.token) {
    for (unsigned char c : *config.token) {
      // The value itself never goes into the text.
      if (c < 0x21 || c > 0x7E) return make_error("Invalid header value (the saved access token)");
    }
  }
  if (!config.runtime) return make_error("the hub client has no task runtime");
  if (config.max_parallel_ranges == 0) config.max_parallel_ranges = 1;
  if (config.range_size == 0) config.range_size = 1;
  return HubClient(std::move(config));
}

Expected<fs::path, HubFailure> HubClient::download(std::string_view repo_id, std::string_view revision,
                                                  std::string_view file, HubProgress& progress,
                                                  const CancelToken& cancel) const {
  if (cancel.is_cancelled()) return cancelled();
  auto repo = hf_repo_folder(config_.cache_root, repo_id);
  if (!repo || !is_safe_revision(revision) || !is_safe_repo_file(file)) {
    return io_failure(fmt::format("no cache folder can be named for {}@{} ({})", repo_id, revision, file));
  }

  // The probe: size, commit and entity tag.
  const std::string url =
      fmt::format("{}/{}/resolve/{}/{}", config_.endpoint, repo_id, escape_revision(revision), file);
  http::Request probe{.url = url, .headers = {{"Range", "bytes=0-0"}}};
  if (auto origin = url::parse(config_.endpoint); origin && config_.token) {
    probe.credentials = {{"Authorization", "Bearer " + *config_.token}};
    probe.credential_origin = origin->origin();
  }
  http::Client client(http::Options{.clock = config_.clock, .network = config_.network});
  HeadOnly head_only;
  auto answer = client.fetch(probe, head_only);
  if (!answer) return failure("request error: " + answer.error());
  const int status = answer->head.status;
  const std::string* range = answer->head.header("content-range");
  const auto probed = http::parse_content_range(range != nullptr ? *range : std::string_view());
  const bool empty_file = status == 416 && probed && !probed->first && probed->total == 0;
  if ((status < 200 || status > 299) && !empty_file) {
    return failure(fmt::format("request error: HTTP status {} for url ({})", http::status_text(status),
                               answer->head.url));
  }
  const std::string* commit = first_header(*answer, "x-repo-commit");
  const std::string* etag = first_header(*answer, "x-linked-etag");
  if (etag == nullptr) etag = first_header(*answer, "etag");
  for (const std::string* value : {commit, etag, range}) {
    if (value != nullptr && !is_header_text(*value)) return failure("header value is not a string");
  }
  if (commit == nullptr) return failure("Header x-repo-commit is missing");
  if (etag == nullptr) return failure("Header etag is missing");
  if (range == nullptr) return failure("Header content-range is missing");
  if (!probed && probed.error() == http::ContentRangeFault::Number) return failure("Cannot parse int");
  // Without the size ("/*") nothing can be fetched in ranges.
  if (!probed || !probed->total) return failure("Header content-range is invalid");
  const std::uint64_t size = *probed->total;
  if (config_.max_file_size && size > *config_.max_file_size) {
    return failure(fmt::format("File too large: {} bytes, more than the {} allowed", size, *config_.max_file_size));
  }
  std::string blob_name(*etag);
  if (blob_name.rfind("W/", 0) == 0) blob_name.erase(0, 2);
  std::erase(blob_name, '"');
  if (!is_safe_commit(blob_name)) return failure("Header etag is invalid");
  if (!is_safe_commit(*commit)) return failure("Header x-repo-commit is invalid");
  const std::string download_url = answer->head.url;

  const fs::path blobs = *repo / "blobs";
  const fs::path blob = blobs / blob_name;
  std::error_code ec;
  fs::create_directories(blobs, ec);
  if (ec) return io_failure(fmt::format("{}: {}", utf8_path(blobs), ec.message()));

  if (!fs::is_regular_file(blob, ec)) {
    // One transfer of a file at a time, across processes; the system drops
    // the lock with its holder, so a crash never blocks the file for good.
    const fs::path lock_path = blobs / (blob_name + ".lock");
    std::optional<platform::FileLock> lock;
    const auto deadline = config_.clock->now() + config_.lock_wait;
    while (true) {
      auto attempt = platform::FileLock::try_acquire(lock_path);
      if (!attempt) return io_failure(attempt.error());
      if (*attempt) {
        lock = std::move(*attempt);
        break;
      }
      if (cancel.is_cancelled()) return cancelled();
      if (config_.clock->now() >= deadline) return failure("Lock acquisition failed: " + utf8_path(lock_path));
      config_.clock->sleep_for(std::chrono::milliseconds(100));
    }

    const fs::path incomplete = blobs / (blob_name + ".incomplete");
    std::uint64_t offset = 0;
    if (auto existing = fs::file_size(incomplete, ec); !ec) offset = existing;
    // More than the file can hold is not a prefix of it.
    const bool restart = offset > size;
    if (restart) offset = 0;
    if (cancel.is_cancelled()) return cancelled();
    auto opened = PartialDownload::open(incomplete, offset, nullptr);
    if (!opened) return io_failure(fmt::format("{}: {}", utf8_path(incomplete), opened.error()));
    PartialDownload& out = *opened;
    progress.begin(size, file);
    progress.advance(offset);

    // Ranges run as separate tasks, at most max_parallel_ranges at once and
    // never further ahead of the file's end than that, and are appended in
    // order, so the partial file is always a contiguous prefix.
    CancelToken stop;
    std::deque<RangeJob> in_flight;
    std::uint64_t next = offset;
    const http::Request range_template{.url = download_url,
                                       .credentials = probe.credentials,
                                       .credential_origin = probe.credential_origin};
    auto drain = [&] {
      stop.cancel();
      for (auto& job : in_flight) (void)job.task.wait();
      in_flight.clear();
      (void)out.close();
    };
    std::optional<HubFailure> failed;
    while (true) {
      while (in_flight.size() < config_.max_parallel_ranges && next < size) {
        const std::uint64_t length = std::min<std::uint64_t>(config_.range_size, size - next);
        http::Request request = range_template;
        request.headers = {{"Range", fmt::format("bytes={}-{}", next, next + length - 1)}};
        auto task = config_.runtime->spawn_blocking([request = std::move(request), first = next, length, &progress, stop,
                                                     clock = config_.clock, network = config_.network]() -> Result<std::string> {
          // A server that sends more than the range asked for is cut off there.
          http::Client range_client(
              http::Options{.clock = clock, .max_declared_length = length, .max_body_bytes = length, .network = network});
          RangeSink sink(progress, first, length);
          auto outcome = range_client.fetch(request, sink, &stop);
          if (!outcome) return make_error("request error: {}", outcome.error());
          if (outcome->end == http::End::Cancelled) return make_error("request error: cancelled");
          if (!sink.refused.empty()) return make_error("request error: {}", sink.refused);
          if (sink.status != 206) {
            return make_error("request error: HTTP status {} for url ({})", http::status_text(sink.status),
                              outcome->head.url);
          }
          if (sink.body.size() != length) {
            return make_error("request error: {} bytes of a range of {} arrived", sink.body.size(), length);
          }
          return std::move(sink.body);
        });
        in_flight.push_back(RangeJob{next, length, std::move(task)});
        next += length;
      }
      if (in_flight.empty()) break;
      std::optional<Result<Result<std::string>>> result;
      while (!result) {
        if (cancel.is_cancelled()) {
          drain();
          return cancelled();
        }
        result = in_flight.front().task.wait_for(std::chrono::milliseconds(100));
      }
      in_flight.pop_front();
      if (!*result) {
        failed = failure("Join: " + result->error());
      } else if (!**result) {
        failed = failure("Too many retries: " + (**result).error());
      } else {
        if (auto written = out.write(***result); !written) {
          failed = failure(fmt::format("Too many retries: I/O error {}: {}", utf8_path(incomplete), written.error()));
        }
      }
      if (failed) {
        drain();
        return *failed;
      }
    }
    if (auto closed = out.close(); !closed)
      return io_failure(fmt::format("{}: {}", utf8_path(incomplete), closed.error()));
    progress.finish();
    fs::rename(incomplete, blob, ec);
    if (ec) return io_failure(fmt::format("{}: {}", utf8_path(blob), ec.message()));
  } else {
    // Another revision already brought this content.
    progress.begin(size, file);
    progress.advance(size);
    progress.finish();
  }

  const fs::path file_path = path_from_utf8(file);
  const fs::path snapshot = *repo / "snapshots" / path_from_utf8(*commit) / file_path;
  fs::create_directories(snapshot.parent_path(), ec);
  if (ec) return io_failure(fmt::format("{}: {}", utf8_path(snapshot.parent_path()), ec.message()));
  fs::remove(snapshot, ec);
  fs::path target = fs::path("..") / "..";
  for (auto depth = std::distance(file_path.begin(), file_path.end()); depth > 1; --depth) {
    target /= "..";
  }
  target = target / "blobs" / blob_name;
  fs::create_symlink(target, snapshot, ec);
  if (ec) {
    // Where no link can be made, the content itself stands in the snapshot.
    ec.clear();
    fs::rename(blob, snapshot, ec);
    if (ec) return io_failure(fmt::format("{}: {}", utf8_path(snapshot), ec.message()));
  }
  const fs::path ref = *repo / "refs" / path_from_utf8(revision);
  fs::create_directories(ref.parent_path(), ec);
  if (ec) return io_failure(fmt::format("{}: {}", utf8_path(ref.parent_path()), ec.message()));
  {
    std::ofstream ref_out(ref, std::ios::binary | std::ios::trunc);
    ref_out << *commit;
    if (!ref_out) return io_failure(fmt::format("{}: cannot write", utf8_path(ref)));
  }
  return snapshot;
}

}  // namespace murmex::models
