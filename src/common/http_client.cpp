#include "common/http_client.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>

#include <fmt/core.h>

#include "common/ascii.h"
#include "common/build_info.h"
#include "common/curl_library.h"
#include "common/http_status.h"
#include "common/thread.h"
#include "common/utf8_path.h"

namespace murmex::http {
namespace {

using ascii::to_lower;

// Optional white space around a header value, and the line break after it.
std::string_view trim_ows(std::string_view text) { return ascii::trim(text, " \t\r\n"); }

std::optional<std::uint64_t> parse_length(std::string_view value) {
  value = trim_ows(value);
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return n;
}

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Where a request goes: the parsed address and its text as sent and reported.
struct Target {
  url::Url url;
  std::string full;
};

Result<Target> http_target(Result<url::Url> parsed, std::string_view text, std::string_view what) {
  if (!parsed) return make_error("invalid {}: {}", what, text);
  if (parsed->scheme != "http" && parsed->scheme != "https") return make_error("unsupported address scheme: {}", text);
  std::string full = url::serialize(*parsed);
  return Target{std::move(*parsed), std::move(full)};
}

Status check_scheme(const Target& target, const NetworkOverrides& network) {
  if (target.url.scheme == "https") return {};
  if (is_loopback(target.url) && network.loopback_http) return {};
  return make_error("refusing to fetch {}: only https addresses are allowed", target.full);
}

// The PEM text of the authorities a test trusts instead of the system's. curl
// is handed the text, not the file's name: the Windows build of curl opens a
// file name in the ANSI code page, which cannot name every folder, while the
// stream opens the path as it is (wide on Windows).
Result<std::string> read_trusted_authorities(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (!file.is_open() || file.bad() || text.empty())
    return make_error("cannot read the trusted certificate authorities in {}", utf8_path(path));
  return text;
}

struct CurlList {
  const CurlLibrary& curl;
  curl_slist* list = nullptr;
  explicit CurlList(const CurlLibrary& library) : curl(library) {}
  ~CurlList() { curl.slist_free_all(list); }
  CurlList(const CurlList&) = delete;
  CurlList& operator=(const CurlList&) = delete;
  void add(const std::string& line) {
    if (auto* grown = curl.slist_append(list, line.c_str())) list = grown;
  }
};

// The state of one hop (one request of a possible redirect chain).
struct Hop {
  const Options* options = nullptr;
  ResponseSink* sink = nullptr;
  const CancelToken* cancel = nullptr;
  bool follow_redirects = true;
  std::string url;

  ResponseHead head;
  bool in_head = false;
  bool head_done = false;
  bool redirecting = false;
  bool stopped = false;
  bool cancelled = false;
  std::optional<std::string> failure;  // our own reason for ending the transfer
  std::uint64_t body_bytes = 0;

  bool should_abort() const { return redirecting || stopped || cancelled || failure.has_value(); }
};

// Runs one step of a curl callback. Nothing may unwind through curl's C
// frames: a throw (from a sink, or out of memory) ends the transfer with the
// abort code and its text is reported as the failure once curl has returned.
template <typename Step>
std::size_t guarded_step(Hop& hop, Step&& step) noexcept {
  try {
    return step();
  } catch (...) {
    try {
      hop.failure = fmt::format("the transfer from {} failed: {}", hop.url, describe_current_exception());
    } catch (...) {
      hop.failure.emplace("transfer failed");
    }
    return 0;
  }
}

std::size_t header_line(Hop& hop, char* data, std::size_t length) {
  std::string_view line(data, length);
  if (line.substr(0, 5) == "HTTP/") {
    // A new answer begins (after an interim 1xx answer there is a second one).
    hop.head = ResponseHead{};
    hop.head.url = hop.url;
    hop.in_head = true;
    std::string_view rest = line.substr(line.find(' ') == std::string_view::npos ? line.size() : line.find(' ') + 1);
    int status = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + std::min<std::size_t>(3, rest.size()), status);
    (void)end;
    hop.head.status = ec == std::errc() ? status : 0;
    std::string_view reason = rest.size() > 3 ? rest.substr(3) : std::string_view();
    hop.head.reason = std::string(trim_ows(reason));
    return length;
  }
  if (!hop.in_head) return length;
  std::string_view bare = line;
  while (!bare.empty() && (bare.back() == '\r' || bare.back() == '\n')) bare.remove_suffix(1);
  if (!bare.empty()) {
    auto colon = bare.find(':');
    if (colon != std::string_view::npos) {
      hop.head.headers.push_back(Header{to_lower(bare.substr(0, colon)), std::string(trim_ows(bare.substr(colon + 1)))});
    }
    return length;
  }
  // The blank line that ends an answer's head.
  hop.in_head = false;
  if (hop.head.status >= 100 && hop.head.status < 200) return length;  // interim answer
  hop.head_done = true;
  const std::string* coding = hop.head.header("transfer-encoding");
  const bool chunked = coding != nullptr && to_lower(*coding).find("chunked") != std::string::npos;
  if (const std::string* stated = hop.head.header("content-length"); stated != nullptr && !chunked) {
    hop.head.content_length = parse_length(*stated);
  }
  if (hop.follow_redirects && is_redirect(hop.head.status) && hop.head.header("location") != nullptr) {
    hop.redirecting = true;
    return 0;  // the redirect's own body is not wanted
  }
  if (hop.options->max_declared_length && hop.head.content_length &&
      *hop.head.content_length > *hop.options->max_declared_length) {
    hop.failure = fmt::format("the answer from {} is {} bytes long, more than the {} allowed", hop.head.url,
                              *hop.head.content_length, *hop.options->max_declared_length);
    return 0;
  }
  if (hop.sink->on_head(hop.head) == Flow::Stop) {
    hop.stopped = true;
    return 0;
  }
  return length;
}

std::size_t body_chunk(Hop& hop, char* data, std::size_t length) {
  if (hop.should_abort()) return 0;
  if (hop.cancel != nullptr && hop.cancel->is_cancelled()) {
    hop.cancelled = true;
    return 0;
  }
  if (hop.options->max_body_bytes && hop.body_bytes + length > *hop.options->max_body_bytes) {
    hop.failure = fmt::format("the answer from {} is longer than the {} bytes allowed", hop.head.url,
                              *hop.options->max_body_bytes);
    return 0;
  }
  hop.body_bytes += length;
  if (hop.sink->on_data(std::string_view(data, length)) == Flow::Stop) {
    hop.stopped = true;
    return 0;
  }
  return length;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto& hop = *static_cast<Hop*>(user);
  return guarded_step(hop, [&] { return header_line(hop, data, size * count); });
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto& hop = *static_cast<Hop*>(user);
  return guarded_step(hop, [&] { return body_chunk(hop, data, size * count); });
}

struct EasyHandle {
  const CurlLibrary& curl;
  CURL* handle = curl.easy_init();
  explicit EasyHandle(const CurlLibrary& library) : curl(library) {}
  ~EasyHandle() { curl.easy_cleanup(handle); }
  EasyHandle(const EasyHandle&) = delete;
  EasyHandle& operator=(const EasyHandle&) = delete;
};

struct MultiHandle {
  const CurlLibrary& curl;
  CURLM* handle = curl.multi_init();
  explicit MultiHandle(const CurlLibrary& library) : curl(library) {}
  ~MultiHandle() { curl.multi_cleanup(handle); }
  MultiHandle(const MultiHandle&) = delete;
  MultiHandle& operator=(const MultiHandle&) = delete;
};

// Runs one hop to its end. The multi interface lets the loop look at the
// cancel token, the deadline and the low-speed rule every 100 ms of waiting,
// so even a server that sends nothing at all cannot hold the call.
CURLcode run_hop(const CurlLibrary& curl, const Target& target, const Request& request, const Options& options,
                 const std::optional<std::string>& trusted_pem, Hop& hop, std::optional<Clock::TimePoint> deadline,
                 char* error_buffer) {
  EasyHandle easy(curl);
  MultiHandle multi(curl);
  if (easy.handle == nullptr || multi.handle == nullptr) return CURLE_OUT_OF_MEMORY;
  CURL* h = easy.handle;
  CurlList headers(curl);
  for (const auto& header : request.headers) headers.add(header.name + ": " + header.value);
  if (!request.credentials.empty() && target.url.origin() == request.credential_origin) {
    for (const auto& header : request.credentials) headers.add(header.name + ": " + header.value);
  }
  const std::string user_agent =
      options.user_agent.empty() ? fmt::format("murmex/{}", build_info::version()) : options.user_agent;

  curl.easy_setopt(h, CURLOPT_URL, target.full.c_str());
  curl.easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (trusted_pem) {
    // Only these authorities: no bundle file or folder beside them.
    curl_blob blob{const_cast<char*>(trusted_pem->data()), trusted_pem->size(), CURL_BLOB_COPY};
    curl.easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
    curl.easy_setopt(h, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    curl.easy_setopt(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  curl.easy_setopt(h, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  CurlList connect_to(curl);
  if (const auto port = options.network.loopback_ports.find(target.url.host); port != options.network.loopback_ports.end()) {
    connect_to.add(fmt::format("{}::127.0.0.1:{}", target.url.host, port->second));
    curl.easy_setopt(h, CURLOPT_CONNECT_TO, connect_to.list);
    curl.easy_setopt(h, CURLOPT_NOPROXY, "*");
  }
  curl.easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
  curl.easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
  curl.easy_setopt(
      h, CURLOPT_CONNECTTIMEOUT_MS,
      static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(options.connect_timeout).count()));
  curl.easy_setopt(h, CURLOPT_BUFFERSIZE, 1L << 20);
  curl.easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  curl.easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl.easy_setopt(h, CURLOPT_HEADERDATA, &hop);
  curl.easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl.easy_setopt(h, CURLOPT_WRITEDATA, &hop);
  curl.easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  hop.url = target.full;
  hop.head.url = target.full;

  curl.multi_add_handle(multi.handle, h);
  Clock& clock = *options.clock;
  // The low-speed rule as a byte count per window: every window of
  // low_speed_time must bring that many bytes (at least one).
  const auto low_speed_ms = std::max<std::int64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(options.low_speed_time).count(), 1);
  const std::uint64_t low_speed_bytes =
      std::max<std::uint64_t>(options.low_speed_limit * static_cast<std::uint64_t>(low_speed_ms) / 1000, 1);
  Clock::TimePoint window_start = clock.now();
  std::uint64_t window_bytes = 0;
  CURLcode result = CURLE_OK;
  bool done = false;
  while (!done) {
    int running = 0;
    if (CURLMcode mc = curl.multi_perform(multi.handle, &running); mc != CURLM_OK) {
      result = CURLE_RECV_ERROR;
      std::snprintf(error_buffer, CURL_ERROR_SIZE, "%s", curl.multi_strerror(mc));
      break;
    }
    int queued = 0;
    while (CURLMsg* message = curl.multi_info_read(multi.handle, &queued)) {
      if (message->msg == CURLMSG_DONE) {
        result = message->data.result;
        done = true;
      }
    }
    if (done) break;
    // Our own reasons to end the transfer, looked at between waits.
    const auto now = clock.now();
    if (hop.cancel != nullptr && hop.cancel->is_cancelled()) hop.cancelled = true;
    if (!hop.should_abort() && deadline && now >= *deadline) {
      hop.failure = fmt::format("request to {} timed out", target.full);
    }
    if (!hop.should_abort()) {
      if (hop.body_bytes - window_bytes >= low_speed_bytes) {
        window_start = now;
        window_bytes = hop.body_bytes;
      } else if (now - window_start >= options.low_speed_time) {
        hop.failure = fmt::format("transfer from {} stalled: less than {} bytes in {} ms", target.full, low_speed_bytes,
                                  low_speed_ms);
      }
    }
    if (hop.should_abort()) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    curl.multi_poll(multi.handle, nullptr, 0, 100, nullptr);
  }
  curl.multi_remove_handle(multi.handle, h);
  return result;
}

std::string curl_detail(const CurlLibrary& curl, CURLcode code, const char* error_buffer) {
  return error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl.easy_strerror(code));
}

// Adapts a sink that gathers the whole body.
class GatherSink final : public ResponseSink {
 public:
  Flow on_head(const ResponseHead&) override { return Flow::Continue; }
  Flow on_data(std::string_view chunk) override {
    body.append(chunk);
    return Flow::Continue;
  }
  std::string body;
};

}  // namespace

bool is_loopback(const url::Url& url) {
  switch (url.host_kind) {
    case url::HostKind::Domain: return url.host == "localhost";
    case url::HostKind::Ipv4: return url.host.starts_with("127.");
    case url::HostKind::Ipv6: return url.host == "[::1]";
    default: return false;
  }
}

const std::string* ResponseHead::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (h.name == name) return &h.value;
  }
  return nullptr;
}

std::string NetworkOverrides::address(std::string_view name, std::string_view compiled_in) const {
  if (auto it = addresses.find(name); it != addresses.end()) return it->second;
  return std::string(compiled_in);
}

Client::Client(Options options) : options_(std::move(options)) {
  if (!options_.clock) options_.clock = system_clock();
}

Result<Outcome> Client::fetch(const Request& request, ResponseSink& sink, const CancelToken* cancel) const {
  auto target = http_target(url::parse(request.url), request.url, "address");
  if (!target) return std::move(target).take_error();
  auto library = curl_library();
  if (!library) return make_error("error sending request for url ({}): {}", target->full, library.error());
  const CurlLibrary& curl = **library;
  if (auto allowed = check_scheme(*target, options_.network); !allowed) return std::move(allowed).take_error();
  std::optional<std::string> trusted_pem;
  if (options_.network.ca_file) {
    auto text = read_trusted_authorities(*options_.network.ca_file);
    if (!text) return std::move(text).take_error();
    trusted_pem = std::move(*text);
  }
  std::optional<Clock::TimePoint> deadline;
  if (options_.deadline) deadline = options_.clock->now() + *options_.deadline;

  Outcome outcome;
  for (int redirects = 0;; ++redirects) {
    if (cancel != nullptr && cancel->is_cancelled()) {
      outcome.end = End::Cancelled;
      return outcome;
    }
    Hop hop;
    hop.options = &options_;
    hop.sink = &sink;
    hop.cancel = cancel;
    char error_buffer[CURL_ERROR_SIZE] = {};
    CURLcode code = run_hop(curl, *target, request, options_, trusted_pem, hop, deadline, error_buffer);

    if (hop.redirecting) {
      if (redirects >= options_.max_redirects) return make_error("too many redirects from {}", request.url);
      const std::string& location = *hop.head.header("location");
      auto next = http_target(url::resolve(target->url, location), location, "redirect address");
      if (!next) return std::move(next).take_error();
      if (auto allowed = check_scheme(*next, options_.network); !allowed) return std::move(allowed).take_error();
      if (options_.redirect_rule) {
        if (auto allowed = options_.redirect_rule(target->url, next->url); !allowed) return std::move(allowed).take_error();
      }
      outcome.redirects.push_back(std::move(hop.head));
      target = std::move(next);
      continue;
    }
    outcome.head = std::move(hop.head);
    outcome.body_bytes = hop.body_bytes;
    if (hop.cancelled) {
      outcome.end = End::Cancelled;
      return outcome;
    }
    if (hop.stopped) {
      outcome.end = End::Stopped;
      return outcome;
    }
    if (hop.failure) return Error{*hop.failure};
    if (code == CURLE_OK) return outcome;
    if (code == CURLE_PARTIAL_FILE && hop.head_done && outcome.head.content_length) {
      outcome.truncated = true;
      return outcome;
    }
    if (!hop.head_done)
      return make_error("error sending request for url ({}): {}", target->full, curl_detail(curl, code, error_buffer));
    return make_error("error reading the answer from {}: {}", target->full, curl_detail(curl, code, error_buffer));
  }
}

Status require_whole_body(const Outcome& outcome) {
  if (!outcome.truncated) return {};
  return make_error("error reading the answer from {}: the connection closed after {} of {} bytes", outcome.head.url,
                    outcome.body_bytes, outcome.head.content_length.value_or(0));
}

Result<Response> Client::get(const Request& request, const CancelToken* cancel) const {
  GatherSink sink;
  auto outcome = fetch(request, sink, cancel);
  if (!outcome) return std::move(outcome).take_error();
  if (outcome->end == End::Cancelled) return make_error("request cancelled");
  if (auto whole = require_whole_body(*outcome); !whole) return std::move(whole).take_error();
  return Response{std::move(outcome->head), std::move(outcome->redirects), std::move(sink.body)};
}

}  // namespace murmex::http
