#include "phrases/pack_fetch.h"

#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include <fmt/core.h>

#include "app_context/main_window.h"
#include "brand/brand.h"
#include "common/http_client.h"
#include "common/http_status.h"
#include "common/log.h"
#include "common/runtime.h"
#include "common/unicode.h"
#include "phrases/pack_link.h"
#include "phrases/phrase_import.h"
#include "platform/events.h"

namespace murmex::phrases {
namespace {

ImportError too_large() {
  return ImportError{ImportErrorCode::TooLarge, fmt::format("pack is larger than {} bytes", MAX_PACK_BYTES)};
}

// Keeps the body up to the cap, and the first reason to stop.
class PackSink final : public http::ResponseSink {
 public:
  http::Flow on_head(const http::ResponseHead& head) override {
    if (head.status < 200 || head.status > 299) {
      failure = ImportError{ImportErrorCode::FetchFailed, fmt::format("server answered {}", http::status_text(head.status))};
      return http::Flow::Stop;
    }
    if (head.content_length && *head.content_length > MAX_PACK_BYTES) {
      failure = too_large();
      return http::Flow::Stop;
    }
    return http::Flow::Continue;
  }
  http::Flow on_data(std::string_view chunk) override {
    if (body.size() + chunk.size() > MAX_PACK_BYTES) {
      failure = too_large();
      return http::Flow::Stop;
    }
    body.append(chunk);
    return http::Flow::Continue;
  }

  std::string body;
  std::optional<ImportError> failure;
};

}  // namespace

Status pack_redirect_policy(std::string_view target, std::size_t visited, std::string_view allowed_host) {
  if (visited > MAX_PACK_REDIRECTS) return Error{"too many redirects"};
  if (!validate_pack_url(target, allowed_host))
    return make_error("redirected away from {}", allowed_host);
  return {};
}

ImportResult<std::string> fetch_pack(const url::Url& pack_url, std::string_view allowed_host,
                                     std::shared_ptr<Clock> clock, http::NetworkOverrides network) {
  // The rule sees each redirect once, in order; a refusal is remembered so the
  // error can name the kind of failure rather than the rule's reason.
  struct Redirects {
    std::mutex mutex;
    std::size_t visited = 1;
    std::optional<std::string> refused_from;
  };
  auto redirects = std::make_shared<Redirects>();
  const std::string host(allowed_host);

  http::Options options;
  options.clock = std::move(clock);
  options.deadline = PACK_FETCH_TIMEOUT;
  // The rule decides; the client's own limit only stops a rule that never would.
  options.max_redirects = static_cast<int>(MAX_PACK_REDIRECTS) + 1;
  options.user_agent = brand::brand().name;
  options.network = std::move(network);
  options.redirect_rule = [redirects, host](const url::Url& from, const url::Url& to) -> Status {
    std::lock_guard lock(redirects->mutex);
    auto allowed = pack_redirect_policy(url::serialize(to), redirects->visited, host);
    if (!allowed) {
      redirects->refused_from = url::serialize(from);
      return allowed;
    }
    ++redirects->visited;
    return {};
  };
  const http::Client client(std::move(options));

  const std::string address = url::serialize(pack_url);
  http::Request request;
  request.url = address;
  request.headers.push_back({"Accept", "application/json"});
  PackSink sink;
  auto fetched = client.fetch(request, sink);
  if (!fetched) {
    std::lock_guard lock(redirects->mutex);
    if (redirects->refused_from)
      return ImportError{ImportErrorCode::FetchFailed,
                         fmt::format("error following redirect for url ({})", *redirects->refused_from)};
    return ImportError{ImportErrorCode::FetchFailed, fetched.error()};
  }
  if (sink.failure) return *sink.failure;
  if (fetched->truncated)
    return ImportError{ImportErrorCode::FetchFailed,
                       fmt::format("error reading the answer from {}: the connection closed early", address)};
  if (!unicode::is_valid_utf8(sink.body)) return ImportError{ImportErrorCode::BadEncoding, "pack is not UTF-8"};
  return std::move(sink.body);
}

std::string brand_phrase_site_host() { return phrase_site_host(brand::brand().urls.phrase_site); }

namespace {

ImportResult<ValidatedPack> pack_of_link(const AppHandle& app, std::string_view link) {
  auto target = check_pack_link(link, brand::brand().deep_link_scheme);
  if (!target) return target.error();
  std::string document;
  if (auto* pack = std::get_if<LinkPack>(&*target)) {
    auto decoded = decode_pack_param(pack->encoded);
    if (!decoded) return decoded.error();
    document = std::move(*decoded);
  } else {
    const std::string host = brand_phrase_site_host();
    auto pack_url = validate_pack_url(std::get<LinkUrl>(*target).url, host);
    if (!pack_url) return pack_url.error();
    auto fetched = fetch_pack(*pack_url, host, app.clock_ptr(), app.network());
    if (!fetched) return fetched.error();
    document = std::move(*fetched);
  }
  return validate_phrase_pack(document);
}

}  // namespace

void import_pack_link(const AppHandle& app, std::string_view link) {
  auto state = app.state().get<PhraseImportState>();
  if (!state) {
    // Start-up registers the state before any link can arrive.
    LOG_WARN(kPhraseImportLogTarget, "phrase import: no import state; link dropped");
    return;
  }
  auto pack = pack_of_link(app, link);
  if (pack) {
    LOG_INFO(kPhraseImportLogTarget, "phrase import: link pack `{}` v{} with {} phrase(s) awaiting review", pack->id,
             pack->version, pack->phrases.size());
    state->park_import(std::move(*pack), ImportOrigin::Link);
  } else {
    const auto& error = pack.error();
    LOG_WARN(kPhraseImportLogTarget, "phrase import: rejected link ({})", import_error_code_name(error.code));
    state->reject_import(error.text());
  }
  show_main_window(app);
  if (const auto& events = app.platform().events) (void)platform::emit(*events, PhraseImportPendingEvent{});
}

void handle_pack_link(const AppHandle& app, std::string link) {
  // The task keeps its own copy of the handle; nobody waits for it.
  (void)app.runtime().spawn_blocking([app, link = std::move(link)] { import_pack_link(app, link); });
}

}  // namespace murmex::phrases
