// The HTTP client: GET requests on libcurl with TLS verification always on,
// redirects followed by hand and re-checked by the caller's rule, credentials
// kept to their own origin, a low-speed timeout and an overall deadline
// measured on the injected clock, cancellation, and the body streamed to a
// sink chunk by chunk (or gathered whole, with caps on its length).
//
// Only https is spoken, except to a loopback host when the caller's network
// overrides allow plain http there.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/cancel_token.h"
#include "common/clock.h"
#include "common/result.h"
#include "common/url.h"

namespace murmex::http {

struct Header {
  std::string name{};
  std::string value{};
};

// Plain http is only ever allowed to these: "localhost", 127.0.0.0/8 and ::1.
bool is_loopback(const url::Url& url);

struct Request {
  std::string url{};
  std::vector<Header> headers{};
  // Sent only while the request is addressed to `credential_origin`
  // (url::Url::origin form); left out of every request after a redirect elsewhere.
  std::vector<Header> credentials{};
  std::string credential_origin{};
};

struct ResponseHead {
  int status = 0;
  std::string reason{};            // as the server wrote it on its status line
  std::vector<Header> headers{};   // in arrival order, names in lower case, values untrimmed of inner bytes
  std::optional<std::uint64_t> content_length{};  // none with chunked coding or no usable length
  std::string url{};               // the address that gave this answer

  // The first header with this (lower-case) name.
  const std::string* header(std::string_view name) const;
};

enum class Flow { Continue, Stop };

// Receives the final answer (after redirects) and then its body.
class ResponseSink {
 public:
  virtual ~ResponseSink() = default;
  virtual Flow on_head(const ResponseHead& head) = 0;
  virtual Flow on_data(std::string_view chunk) = 0;
};

// Decides whether a redirect may be followed; an error ends the request with its text.
using RedirectRule = std::function<Status(const url::Url& from, const url::Url& to)>;

// What a test changes about the network, handed in with the options of each
// client it wants changed. The program never fills any of it, so nothing in
// one test can reach another's requests.
struct NetworkOverrides {
  // A compiled-in server address by its name (see address()).
  std::map<std::string, std::string, std::less<>> addresses{};
  // A PEM file of certificate authorities trusted instead of the system's.
  std::optional<std::filesystem::path> ca_file{};
  // Plain http to loopback hosts.
  bool loopback_http = false;
  // Connections to a host (any port) go to this loopback port instead, while
  // the address, its host name and the certificate check stay as they are:
  // for rules that only a real host name and the default port pass.
  std::map<std::string, std::uint16_t, std::less<>> loopback_ports{};

  // The address named `name`: the override when one is set, otherwise `compiled_in`.
  std::string address(std::string_view name, std::string_view compiled_in) const;
};

struct Options {
  std::shared_ptr<Clock> clock = system_clock();
  Clock::Duration connect_timeout = std::chrono::seconds(30);
  // A request whose body moves slower than `low_speed_limit` bytes a second,
  // averaged over `low_speed_time`, ends as stalled: neither a silent server
  // nor one that drips a byte now and then can hold it forever.
  std::uint64_t low_speed_limit = 1024;
  Clock::Duration low_speed_time = std::chrono::seconds(30);
  // An end to the whole call, redirects included.
  std::optional<Clock::Duration> deadline{};
  int max_redirects = 10;
  RedirectRule redirect_rule{};  // none: every redirect that passes the scheme rule
  // Refuse an answer whose stated length is above this, and end a body that grows past it.
  std::optional<std::uint64_t> max_declared_length{};
  std::optional<std::uint64_t> max_body_bytes{};
  std::string user_agent{};  // empty: "murmex/{version}"
  NetworkOverrides network{};
};

enum class End {
  Complete,   // the body arrived (see Outcome::truncated)
  Stopped,    // the sink asked to stop
  Cancelled,  // the cancel token was triggered
};

struct Outcome {
  End end = End::Complete;
  ResponseHead head{};                    // the final answer
  std::vector<ResponseHead> redirects{};  // the answers that were followed, in order
  std::uint64_t body_bytes = 0;
  // The connection closed before the stated length arrived. Only set with a
  // stated length; a chunked body cut short is an error.
  bool truncated = false;
};

// An error with the transfer's text when the body was cut short; fetch()
// callers that need the whole body use it.
Status require_whole_body(const Outcome& outcome);

struct Response {
  ResponseHead head{};
  std::vector<ResponseHead> redirects{};
  std::string body{};
};

class Client {
 public:
  explicit Client(Options options = {});

  // Sends a GET and streams the answer to `sink`. Errors are transport
  // failures, stalls, the deadline, refused redirects and length caps; a
  // status code of any value is not an error.
  Result<Outcome> fetch(const Request& request, ResponseSink& sink, const CancelToken* cancel = nullptr) const;

  // The whole answer in memory. A body cut short is an error; so is a
  // cancellation ("request cancelled").
  Result<Response> get(const Request& request, const CancelToken* cancel = nullptr) const;

  const Options& options() const { return options_; }

 private:
  Options options_;
};

}  // namespace murmex::http
