// A scripted HTTP(S) server on 127.0.0.1 for tests. Each request is handed to
// the test's handler with the connection, and the handler writes the answer
// as raw bytes: any status line, lengths present, absent or wrong, chunked
// bodies, a hold until the test opens a gate, or an abrupt close. Helpers
// build the common answers (content with Range support, redirects, errors).
// TLS uses a certificate from the test CA (test_ca.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/testing/test_ca.h"

namespace murmex::test_support {

struct HttpRequest {
  std::string method{};
  std::string target{};  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers{};  // names in lower case
  std::string body{};

  const std::string* header(std::string_view lower_name) const;
};

// A point where handlers wait until the test opens it (or the server stops).
class Gate {
 public:
  Gate() = default;
  // Opens the gate and waits until no handler waits at it any more.
  ~Gate();
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  void open();
  bool is_open() const;
  // Blocks until `count` handlers wait at the gate; false after `limit` of
  // real time (a safety net against a hung test, not a way to wait).
  bool wait_for_waiters(std::size_t count, std::chrono::nanoseconds limit = std::chrono::seconds(20)) const;

 private:
  friend class HttpConnection;
  friend class TestHttpServer;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool open_ = false;
  bool interrupted_ = false;
  std::size_t waiting_ = 0;
};

class HttpConnection {
 public:
  virtual ~HttpConnection() = default;
  // Writes bytes as they are; false once the peer is gone.
  virtual bool send(std::string_view bytes) = 0;
  // Ends the connection at once, without finishing the answer (and without
  // the TLS close notification).
  virtual void close_abruptly() = 0;
  // Waits until `gate` opens; false when the server stopped instead.
  bool hold(Gate& gate);

 protected:
  explicit HttpConnection(class TestHttpServer& server) : server_(server) {}
  TestHttpServer& server_;
};

using HttpHandler = std::function<void(const HttpRequest& request, HttpConnection& connection)>;

class TestHttpServer {
 public:
  // Plain http.
  TestHttpServer();
  // https with this identity.
  explicit TestHttpServer(const TlsIdentity& identity);
  // Stops: opens held connections, closes everything and joins its threads.
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  // "http://127.0.0.1:{port}" or "https://127.0.0.1:{port}" ("https://localhost:{port}"
  // on Windows, where curl matches an authority's names, never its addresses).
  std::string base_url() const;
  std::string url(std::string_view path) const { return base_url() + std::string(path); }
  std::uint16_t port() const { return port_; }

  // The handler of requests whose path (without the query) equals `path`;
  // unmatched paths get 404. A later route for the same path replaces it.
  void route(std::string path, HttpHandler handler);
  // The handler of every path that has no route of its own.
  void fallback(HttpHandler handler);

  std::vector<HttpRequest> requests() const;
  std::size_t request_count() const;
  // Waits until `count` requests have arrived; false after `limit` of real time.
  bool wait_for_requests(std::size_t count, std::chrono::nanoseconds limit = std::chrono::seconds(20)) const;

  void stop();

 private:
  friend class HttpConnection;
  struct Impl;
  bool hold(Gate& gate);
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

// ---- ready-made answers ------------------------------------------------------

// A whole answer: status line "HTTP/1.1 {status} {reason}", the headers,
// "Content-Length" (unless `headers` has one) and "Connection: close".
std::string http_answer(int status, std::string_view reason, const std::vector<std::pair<std::string, std::string>>& headers,
                        std::string_view body);

struct ContentOptions {
  bool honour_range = true;                 // answer "Range" with 206 (and 416 past the end)
  bool state_length = true;                 // send "Content-Length"
  bool chunked = false;                     // send the body in chunked coding
  std::optional<std::uint64_t> wrong_length{};  // state this length instead of the true one
  std::optional<std::uint64_t> close_after{};   // close abruptly after this many body bytes
  Gate* hold_after_head = nullptr;          // wait here after the head, before the body
  std::optional<std::uint64_t> hold_at{};     // ... or after this many body bytes, at `hold_gate`
  Gate* hold_gate = nullptr;
  std::size_t write_size = 256 * 1024;
  std::vector<std::pair<std::string, std::string>> headers{};  // extra headers
};

// Serves `content` at the handler's path: 200 with the whole body, or 206 with
// "Content-Range" for "bytes=N-" and "bytes=N-M", 416 with "bytes */{size}"
// when N is at or past the end.
HttpHandler serve_content(std::shared_ptr<const std::string> content, ContentOptions options = {});
HttpHandler serve_content(std::string content, ContentOptions options = {});

// A fixed answer.
HttpHandler answer(int status, std::string_view reason, std::string body = {},
                   std::vector<std::pair<std::string, std::string>> headers = {});
// A redirect to `location` (absolute or relative).
HttpHandler redirect(int status, std::string location);

}  // namespace murmex::test_support
