#include "models/default_model.h"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <vector>

#include <fmt/core.h>

#include "common/ascii.h"
#include "common/content_range.h"
#include "common/http_client.h"
#include "common/http_status.h"
#include "common/json_record.h"
#include "common/json_text.h"
#include "common/log.h"
#include "common/runtime.h"
#include "common/sha256.h"
#include "common/url.h"
#include "common/utf8_path.h"
#include "models/catalog.h"
#include "models/hub_client.h"
#include "models/model_events.h"
#include "models/model_manager.h"
#include "models/partial_download.h"
#include "platform/atomic_file.h"
#include "platform/events.h"
#include "platform/files.h"

namespace murmex::models {

static_assert(ModelManager::kRuntimeNeeds.blocking == kParallelRanges + 3,
              "the catalog's share of the runtime counts the hub client's ranges");

namespace {

namespace fs = std::filesystem;

constexpr Clock::Duration kDefaultModelProgressInterval = std::chrono::milliseconds(250);

// Keeps at most `limit` bytes of a body: more than an extra file's size can
// only fail its check, and must not fill the memory first.
class BoundedBody final : public http::ResponseSink {
 public:
  explicit BoundedBody(std::uint64_t limit) : limit_(limit) {}
  http::Flow on_head(const http::ResponseHead& h) override {
    head = h;
    return http::Flow::Continue;
  }
  http::Flow on_data(std::string_view chunk) override {
    body.append(chunk.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), limit_ - body.size()))));
    return body.size() >= limit_ ? http::Flow::Stop : http::Flow::Continue;
  }
  http::ResponseHead head;
  std::string body;

 private:
  std::uint64_t limit_;
};

// The model file streamed into its partial file, with the run's texts.
class ModelTransfer final : public http::ResponseSink {
 public:
  ModelTransfer(const AppHandle& app, fs::path partial, std::uint64_t resume, std::uint64_t size,
                Clock::TimePoint& last_emission)
      : app_(app), partial_(std::move(partial)), resume_(resume), size_(size), last_(last_emission) {}

  http::Flow on_head(const http::ResponseHead& head) override {
    answered_ = true;
    const int status = head.status;
    if (status == 206) {
      // Bytes from anywhere but the end of the partial file would be appended
      // in the wrong place.
      if (http::answered_range_start(head.header("content-range")) != resume_) {
        remove_quietly(partial_);
        return fail("The server sent a part of the model that was not asked for. Retry to start the download again.");
      }
      auto opened = PartialDownload::open(partial_, resume_, nullptr);
      if (!opened) return fail("Couldn't open the partial download: " + opened.error());
      file_.emplace(std::move(*opened));
    } else if (status >= 200 && status <= 299) {
      resume_ = 0;
      auto opened = PartialDownload::open(partial_, 0, nullptr);
      if (!opened) return fail("Couldn't create the download file: " + opened.error());
      file_.emplace(std::move(*opened));
    } else if (status == 416) {
      remove_quietly(partial_);
      return fail("The server couldn't resume the download. Retry to start it again.");
    } else {
      return fail(fmt::format("The download server answered HTTP {}", status));
    }
    downloaded_ = resume_;
    emit_default_model_progress(last_, app_, downloaded_, size_);
    return http::Flow::Continue;
  }

  http::Flow on_data(std::string_view chunk) override {
    if (auto written = file_->write(chunk); !written) {
      return fail("Couldn't write the download to disk: " + written.error());
    }
    downloaded_ += chunk.size();
    if (downloaded_ > size_) {
      (void)file_->close();
      file_.reset();
      remove_quietly(partial_);
      return fail("The server sent more data than expected. Retry to start again.");
    }
    emit_default_model_progress(last_, app_, downloaded_, size_);
    return http::Flow::Continue;
  }

  // After the body ended: the file is complete and closed, or the error.
  Status finish() {
    if (failure_) return *failure_;
    if (downloaded_ != size_) {
      return make_error("The download stopped early ({} of {} bytes). Retry to continue where it stopped.",
                        downloaded_, size_);
    }
    if (!file_) return {};
    if (auto closed = file_->close(); !closed) return make_error("Couldn't write the download to disk: {}", closed.error());
    return {};
  }

  const std::optional<Error>& failure() const { return failure_; }
  bool answered() const { return answered_; }

 private:
  http::Flow fail(std::string text) {
    failure_ = Error{std::move(text)};
    return http::Flow::Stop;
  }

  const AppHandle& app_;
  fs::path partial_;
  std::uint64_t resume_;
  std::uint64_t size_;
  Clock::TimePoint& last_;
  std::optional<PartialDownload> file_;
  std::uint64_t downloaded_ = 0;
  bool answered_ = false;
  std::optional<Error> failure_;
};

// Clears the running flag when the download phase ends, however it ends.
struct RunningFlag {
  ~RunningFlag() { default_model_downloading().store(false); }
};

// Registration after an installed default model: marked, recorded, selected.
void register_default_model(ModelManager& manager) {
  const BundledModelSpec& spec = manager.default_spec();
  const std::string id = spec.model_id();
  auto path = locate_default_model(manager.app(), spec);
  if (!path) return;
  if (!manager.lookup_model_info(id)) return;
  manager.record_default_model(id, *path);
  manager.refresh_download_state();
  manager.select_bundled_model();
  if (const auto& events = manager.app().platform().events) (void)platform::emit(*events, ModelsUpdatedEvent{});
}

Result<bool> run_download(ModelManager& manager) {
  const AppHandle& app = manager.app();
  const BundledModelSpec& spec = manager.default_spec();
  auto dir = default_models_dir(app);
  if (!dir) return std::move(dir).take_error();
  std::error_code ec;
  if (auto created = platform::create_private_folders(*dir, dir->parent_path()); !created)
    return make_error("Couldn't create the model folder: {}", created.error());
  if (check_verified_download(*dir, spec)) return true;

  const http::NetworkOverrides network = app.network();
  http::Client client(
      http::Options{.clock = app.clock_ptr(), .connect_timeout = std::chrono::seconds(20), .network = network});
  for (const auto& extra : spec.extra_files) {
    const fs::path path = *dir / extra.dest;
    if (auto bytes = platform::read_outside_file(path, extra.size_bytes); bytes && extra_file_matches(extra, *bytes)) {
      continue;
    }
    BoundedBody body(extra.size_bytes + 1);
    auto outcome = client.fetch({.url = default_model_url(network, spec.repo_id, spec.revision, extra.filename, extra.dest)},
                                body);
    if (!outcome) return make_error("Couldn't download the model's {}: {}", extra.filename, outcome.error());
    if (body.head.status >= 400 && body.head.status <= 599) {
      return make_error("Couldn't download the model's {}: HTTP status {} for url ({})", extra.filename,
                        http::status_text(body.head.status), body.head.url);
    }
    if (outcome->truncated) {
      return make_error("Couldn't download the model's {}: the connection closed after {} of {} bytes",
                        extra.filename, outcome->body_bytes, *outcome->head.content_length);
    }
    if (!extra_file_matches(extra, body.body)) {
      return make_error("The model's {} failed its integrity check. Retry to download it again.", extra.filename);
    }
    if (auto saved = platform::write_file_atomically(path, body.body); !saved) {
      return make_error("Couldn't save the model's {}: {}", extra.filename, saved.error());
    }
  }

  const std::string url = default_model_url(network, spec.repo_id, spec.revision, spec.filename, spec.filename);
  LOG_INFO(kDefaultModelLogTarget, "Downloading default speech model from {}", url_host(url));
  const fs::path partial = *dir / spec.partial_name();
  Clock::TimePoint last_emission = app.clock().now() - std::chrono::seconds(1);
  std::uint64_t resume = 0;
  if (auto size = fs::file_size(partial, ec); !ec) resume = size;
  if (resume > spec.size_bytes) {
    fs::remove(partial, ec);
    if (ec) return make_error("Couldn't reset the download: {}", ec.message());
    resume = 0;
  }
  if (resume == spec.size_bytes) {
    emit_default_model_progress(last_emission, app, spec.size_bytes, spec.size_bytes);
  } else {
    http::Request request{.url = url};
    if (resume > 0) request.headers.push_back({"Range", fmt::format("bytes={}-", resume)});
    ModelTransfer transfer(app, partial, resume, spec.size_bytes, last_emission);
    auto outcome = client.fetch(request, transfer);
    if (!outcome) {
      if (transfer.failure()) return *transfer.failure();
      if (!transfer.answered()) {
        return make_error("Couldn't reach the download server: {}", outcome.error());
      }
      return make_error("The download was interrupted ({}). Retry to continue where it stopped.", outcome.error());
    }
    if (auto finished = transfer.finish(); !finished) return std::move(finished).take_error();
  }

  auto installed = app.runtime().spawn_blocking([folder = *dir, &spec] {
                              return verify_and_install_default_model(folder, spec);
                            }).wait();
  if (!installed) return make_error("Verification task failed: {}", installed.error());
  if (!*installed) return std::move(*installed).take_error();
  LOG_INFO(kDefaultModelLogTarget, "Default speech model installed at {}", utf8_path(**installed));
  return true;
}

}  // namespace

std::string default_model_server_url(const http::NetworkOverrides& network) {
  return network.address(kDefaultServerAddressName, kDefaultModelServerUrl);
}

std::atomic<bool>& default_model_downloading() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::string default_model_url(const http::NetworkOverrides& network, std::string_view repo_id,
                              std::string_view revision, std::string_view hub_file, std::string_view server_file) {
  std::string server = default_model_server_url(network);
  const std::string_view trimmed = ascii::trim(server);
  if (!trimmed.empty()) {
    const auto slash = trimmed.rfind('/');
    if (slash == std::string_view::npos) return std::string(server_file);
    return std::string(trimmed.substr(0, slash)) + "/" + std::string(server_file);
  }
  return fmt::format("{}/{}/resolve/{}/{}", hub_base_url(network), hub_repo_id(repo_id), revision, hub_file);
}

std::string url_host(std::string_view address) {
  auto parsed = url::parse(address);
  if (!parsed || !parsed->has_host()) return std::string(address);
  if (!parsed->port) return parsed->host;
  return fmt::format("{}:{}", parsed->host, *parsed->port);
}

bool extra_file_matches(const ExtraFile& extra, std::string_view bytes) {
  if (bytes.size() != extra.size_bytes) return false;
  return ascii::iequals(sha256_hex(bytes), extra.sha256);
}

void emit_default_model_progress(Clock::TimePoint& last_emission, const AppHandle& app, std::uint64_t downloaded,
                                 std::uint64_t total) {
  const auto now = app.clock().now();
  if (downloaded != total) {
    const auto elapsed = now > last_emission ? now - last_emission : Clock::Duration::zero();
    if (elapsed < kDefaultModelProgressInterval) return;
  }
  last_emission = now;
  if (const auto& events = app.platform().events)
    (void)platform::emit(*events, DefaultModelProgressEvent{downloaded, total});
}

Result<fs::path> verify_and_install_default_model(const fs::path& folder, const BundledModelSpec& spec) {
  const fs::path partial = folder / spec.partial_name();
  auto digest = sha256_file_hex(partial);
  if (!digest) return make_error("Couldn't read the download: {}", digest.error());
  if (!ascii::iequals(*digest, spec.sha256)) {
    remove_quietly(partial);
    return make_error("The downloaded file failed its integrity check and was deleted. Retry to download it again.");
  }
  const fs::path model = folder / spec.filename;
  std::error_code ec;
  fs::rename(partial, model, ec);
  if (ec) return make_error("Couldn't install the model: {}", ec.message());
  if (auto marked = platform::write_file_atomically(folder / spec.marker_name(), spec.sha256); !marked) {
    return make_error("Couldn't record the verified model: {}", marked.error());
  }
  return model;
}

Result<bool> download_default_model(ModelManager& manager) {
  if (default_model_downloading().exchange(true)) return false;
  Result<bool> outcome = false;
  {
    RunningFlag clear_on_exit;
    outcome = run_download(manager);
  }
  if (!outcome) return outcome;
  register_default_model(manager);
  return true;
}

DefaultModelStatus get_default_model_status(const AppHandle& app, const BundledModelSpec& spec) {
  DefaultModelStatus status;
  status.shipped = locate_bundled_model(app, spec).has_value();
  status.installed = status.shipped;
  if (auto dir = default_models_dir(app)) {
    if (!status.shipped) status.installed = check_verified_download(*dir, spec).has_value();
    std::error_code ec;
    if (auto size = fs::file_size(*dir / spec.partial_name(), ec); !ec) status.downloaded_bytes = size;
  }
  status.downloading = default_model_downloading().load();
  status.total_bytes = spec.size_bytes;
  status.source_host = url_host(default_model_url(app.network(), spec.repo_id, spec.revision, spec.filename, spec.filename));
  return status;
}

namespace {

constexpr json::FieldSpec kDefaultModelStatusFields[] = {
    json::field<&DefaultModelStatus::installed>(
        "installed", json::required, "The built-in model is ready: shipped in the installer, or downloaded and verified."),
    json::field<&DefaultModelStatus::shipped>("shipped", json::required, "It came inside the installer."),
    json::field<&DefaultModelStatus::downloading>("downloading", json::required, "A download of it is running now."),
    json::field<&DefaultModelStatus::downloaded_bytes>(
        "downloaded_bytes", json::required, "Bytes on disk from an interrupted attempt: where a new download resumes."),
    json::field<&DefaultModelStatus::total_bytes>("total_bytes", json::required),
    json::field<&DefaultModelStatus::source_host>(
        "source_host", json::required, "The host the model is fetched from, for guidance when downloads are blocked."),
};
constexpr json::RecordSpec kDefaultModelStatus{.name = "DefaultModelStatus",
                                               .fields = kDefaultModelStatusFields,
                                               .doc = "What the first-run setup screen needs to know."};

}  // namespace

const json::RecordSpec& json_fields(const DefaultModelStatus*) { return kDefaultModelStatus; }

}  // namespace murmex::models
