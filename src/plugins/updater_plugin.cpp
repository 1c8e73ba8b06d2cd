#include "plugins/updater_plugin.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include "common/http_client.h"
#include "common/json_value.h"
#include "common/log.h"
#include "platform/page_relay.h"
#include "platform/update_installer.h"
#include "plugins/minisign.h"
#include "plugins/plugin_groups.h"
#include "plugins/plugin_support.h"
#include "plugins/resource_table.h"
#include "plugins/update_manifest.h"
#include "settings/app_settings.h"

namespace murmex::plugins {
namespace {

using nlohmann::json;

constexpr std::uint64_t kMaxManifestBytes = 1024 * 1024;
constexpr std::uint64_t kMaxPackageBytes = 1024ull * 1024 * 1024;

// A package whose signature held: the only thing the installer is ever given.
class VerifiedPackage {
 public:
  static Result<VerifiedPackage> check(platform::UpdatePackage package, std::string_view signature,
                                       std::string_view pubkey) {
    auto key = minisign::read_public_key(pubkey);
    if (!key) return make_error("the update cannot be verified: {}", key.error());
    auto read = minisign::read_signature(signature);
    if (!read) return make_error("the update package was refused: {}", read.error());
    if (auto verified = minisign::verify(package.bytes, *read, *key); !verified)
      return make_error("the update package was refused: {}", verified.error());
    // The comment is the signer's word only now that its signature held.
    if (auto bound = check_signed_for(read->trusted_comment, package.file_name, package.version); !bound)
      return make_error("the update package was refused: {}", bound.error());
    return VerifiedPackage(std::move(package));
  }
  const platform::UpdatePackage& package() const { return package_; }

 private:
  explicit VerifiedPackage(platform::UpdatePackage package) : package_(std::move(package)) {}
  platform::UpdatePackage package_;
};

// An update the page was told about, by its resource number.
struct PendingUpdate final : PluginResource {
  UpdateOffer offer;
  std::mutex mutex;
  std::optional<VerifiedPackage> verified;  // once downloaded and checked
};

struct Updater {
  Result<UpdaterConfig> config;
  std::shared_ptr<ResourceTable> resources;
};

Result<std::vector<http::Header>> headers_arg(const PluginCall& call) {
  const json& headers = member(call.args, "headers");
  std::vector<http::Header> out;
  if (headers.is_null()) return out;
  const auto bad = make_error("invalid args `headers` for command `{}`: expected a list of [name, value] pairs", call.key);
  if (!headers.is_array()) return bad;
  for (const auto& pair : headers) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) return bad;
    out.push_back({pair[0].get<std::string>(), pair[1].get<std::string>()});
  }
  return out;
}

http::Options client_options(const PluginCall& call) {
  http::Options options;
  options.clock = call.app.clock_ptr();
  options.network = call.app.network();
  return options;
}

PluginReply check(const Updater& updater, const PluginCall& call) {
  if (!updater.config) return Error{updater.config.error()};
  const UpdaterConfig& config = *updater.config;
  const json& timeout = member(call.args, "timeout");
  if (!timeout.is_null() && !timeout.is_number_unsigned())
    return make_error("invalid args `timeout` for command `{}`: expected a non-negative integer", call.key);
  auto headers = headers_arg(call);
  if (!headers) return std::move(headers).take_error();
  // Without a key nothing could ever be installed, so nothing is offered.
  if (auto key = minisign::read_public_key(config.pubkey); !key)
    return make_error("updates cannot be verified: {}", key.error());

  http::Options options = client_options(call);
  if (!timeout.is_null()) options.deadline = std::chrono::milliseconds(timeout.get<std::uint64_t>());
  options.max_body_bytes = kMaxManifestBytes;
  const std::string address = options.network.address(kUpdaterAddressName, config.endpoint);
  auto response = http::Client(options).get({.url = address, .headers = std::move(*headers)});
  if (!response) return make_error("could not fetch the update manifest: {}", response.error());
  if (response->head.status == 204) return json(nullptr);
  if (response->head.status != 200)
    return make_error("the update server answered {} {}", response->head.status, response->head.reason);

  const std::string current = settings::program_version();
  auto manifest = read_update_manifest(response->body, call.app.platform().update_installer->target(), current);
  if (!manifest) return std::move(manifest).take_error();
  if (!manifest->offer) return json(nullptr);

  auto pending = std::make_shared<PendingUpdate>();
  pending->offer = std::move(*manifest->offer);
  auto rid = updater.resources->add(pending);
  if (!rid) return std::move(rid).take_error();
  const UpdateOffer& offer = pending->offer;
  return json{{"rid", *rid},
              {"currentVersion", current},
              {"version", offer.version},
              {"date", offer.date ? json(*offer.date) : json(nullptr)},
              {"body", offer.notes ? json(*offer.notes) : json(nullptr)},
              {"rawJson", std::move(manifest->raw)}};
}

// Streams the package into memory and tells the page's channel how it goes.
class PackageSink final : public http::ResponseSink {
 public:
  PackageSink(const PluginCall& call, std::uint64_t channel) : call_(call), channel_(channel) {}

  http::Flow on_head(const http::ResponseHead& head) override {
    status_ = head.status;
    if (head.status != 200) return http::Flow::Stop;
    json length = head.content_length ? json(*head.content_length) : json(nullptr);
    send({{"event", "Started"}, {"data", {{"contentLength", length}}}});
    return http::Flow::Continue;
  }
  http::Flow on_data(std::string_view chunk) override {
    bytes_.append(chunk);
    send({{"event", "Progress"}, {"data", {{"chunkLength", chunk.size()}}}});
    return http::Flow::Continue;
  }
  void send(const json& message) const {
    auto sent = call_.app.platform().page_relay->send_to_channel(call_.window.window, channel_, message.dump());
    if (!sent) LOG_WARN("murmex::plugins", "update progress did not reach the page: {}", sent.error());
  }

  int status() const { return status_; }
  std::string take_bytes() { return std::move(bytes_); }

 private:
  const PluginCall& call_;
  std::uint64_t channel_;
  int status_ = 0;
  std::string bytes_;
};

Result<std::shared_ptr<PendingUpdate>> pending_update(const Updater& updater, const PluginCall& call) {
  if (!updater.config) return Error{updater.config.error()};
  auto rid = u64_arg(call, "rid");
  if (!rid) return std::move(rid).take_error();
  return updater.resources->get<PendingUpdate>(*rid);
}

// Downloads the package and keeps it once its signature holds.
Status download(const Updater& updater, const PluginCall& call, PendingUpdate& pending) {
  auto channel = channel_arg(call, "onEvent");
  if (!channel) return std::move(channel).take_error();
  auto headers = headers_arg(call);
  if (!headers) return std::move(headers).take_error();
  http::Options options = client_options(call);
  options.max_body_bytes = kMaxPackageBytes;
  options.max_declared_length = kMaxPackageBytes;
  PackageSink sink(call, *channel);
  // However the download ends, the page's channel ends with it, so the page
  // lets its progress callback go.
  struct ChannelEnd {
    const PluginCall& call;
    std::uint64_t channel;
    ~ChannelEnd() {
      if (auto ended = call.app.platform().page_relay->end_channel(call.window.window, channel); !ended)
        LOG_WARN("murmex::plugins", "the end of update progress did not reach the page: {}", ended.error());
    }
  } channel_end{call, *channel};
  auto outcome = http::Client(options).fetch({.url = pending.offer.url, .headers = std::move(*headers)}, sink);
  if (!outcome) return make_error("could not download the update: {}", outcome.error());
  if (sink.status() != 200) return make_error("the update server answered {} for the package", sink.status());
  if (auto whole = http::require_whole_body(*outcome); !whole)
    return make_error("could not download the update: {}", whole.error());
  sink.send({{"event", "Finished"}});

  platform::UpdatePackage package{pending.offer.version, pending.offer.file_name, sink.take_bytes(),
                                  updater.config->install_mode};
  auto verified = VerifiedPackage::check(std::move(package), pending.offer.signature, updater.config->pubkey);
  if (!verified) {
    LOG_WARN("murmex::plugins", "update {} not installed: {}", pending.offer.version, verified.error());
    return std::move(verified).take_error();
  }
  std::lock_guard lock(pending.mutex);
  pending.verified = std::move(*verified);
  return {};
}

Status install(const PluginCall& call, PendingUpdate& pending) {
  std::lock_guard lock(pending.mutex);
  if (!pending.verified) return Error{"the update has not been downloaded and verified"};
  if (auto installed = call.app.platform().update_installer->install(pending.verified->package()); !installed)
    return make_error("could not install the update: {}", installed.error());
  LOG_INFO("murmex::plugins", "update {} handed to the installer", pending.offer.version);
  return {};
}

}  // namespace

Result<UpdaterConfig> read_updater_config(std::string_view json_text) {
  auto parsed = murmex::json::parse_text(json_text);
  if (!parsed || !parsed->is_object()) return Error{"the updater's configuration is not a JSON object"};
  const json& entry = *parsed;
  const json& endpoints = member(entry, "endpoints");
  if (!endpoints.is_array() || endpoints.size() != 1 || !endpoints[0].is_string())
    return Error{"the updater's configuration needs exactly one endpoint"};
  const json& pubkey = member(entry, "pubkey");
  if (!pubkey.is_string()) return Error{"the updater's configuration has no public key"};
  UpdaterConfig config{endpoints[0].get<std::string>(), pubkey.get<std::string>()};
  const json& mode = member(member(entry, "windows"), "installMode");
  if (mode.is_string()) config.install_mode = mode.get<std::string>();
  return config;
}

void add_updater_commands(bridge::PluginCommandTable& table, std::shared_ptr<ResourceTable> resources,
                          std::string_view config_json) {
  auto updater = std::make_shared<const Updater>(Updater{read_updater_config(config_json), std::move(resources)});
  // Each waits on the network, so none holds up the shell's loop.
  add_command(table, "updater", "check", [updater](const PluginCall& call) { return check(*updater, call); },
              RunOn::Blocking);
  struct Steps {
    const char* command;
    bool download;
    bool install;
  };
  for (const Steps steps : {Steps{"download", true, false}, Steps{"install", false, true},
                            Steps{"download_and_install", true, true}}) {
    add_command(
        table, "updater", steps.command,
        [updater, steps](const PluginCall& call) -> PluginReply {
          auto pending = pending_update(*updater, call);
          if (!pending) return std::move(pending).take_error();
          if (steps.download)
            if (auto done = download(*updater, call, **pending); !done) return std::move(done).take_error();
          if (steps.install)
            if (auto done = install(call, **pending); !done) return std::move(done).take_error();
          return json(nullptr);
        },
        RunOn::Blocking);
  }
}

}  // namespace murmex::plugins
