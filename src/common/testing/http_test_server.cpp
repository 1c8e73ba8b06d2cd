#include "common/testing/http_test_server.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <csignal>
#include <map>
#include <set>
#include <stdexcept>

#include <fmt/core.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include "common/ascii.h"
#include "common/thread.h"

// The address-family constants of OpenSSL's portable socket calls, and the
// shutdown of a connection that another thread reads.
#ifdef _WIN32
#include <winsock2.h>
#define SHUT_RDWR SD_BOTH
#else
#include <sys/socket.h>
#endif

namespace murmex::test_support {
namespace {

std::string lower(std::string_view text) { return ascii::to_lower(text); }

std::string_view trim(std::string_view text) { return ascii::trim(text, " \t\r"); }

// A connection's byte stream: a plain socket or TLS over it.
class Stream {
 public:
  Stream(int fd, SSL_CTX* tls) : fd_(fd) {
    bio_ = BIO_new_socket(fd, BIO_NOCLOSE);
    if (tls != nullptr) {
      ssl_ = SSL_new(tls);
      SSL_set_bio(ssl_, bio_, bio_);
      bio_ = nullptr;
    }
  }
  ~Stream() { close(false); }

  bool handshake() { return ssl_ == nullptr || SSL_accept(ssl_) == 1; }

  int read(char* buffer, int size) {
    if (closed_) return -1;
    return ssl_ != nullptr ? SSL_read(ssl_, buffer, size) : BIO_read(bio_, buffer, size);
  }

  bool write(std::string_view bytes) {
    while (!bytes.empty()) {
      if (closed_) return false;
      const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
      int n = ssl_ != nullptr ? SSL_write(ssl_, bytes.data(), chunk) : BIO_write(bio_, bytes.data(), chunk);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // A graceful close sends the TLS close notification; an abrupt one just
  // drops the socket.
  void close(bool graceful) {
    if (closed_) return;
    closed_ = true;
    if (ssl_ != nullptr) {
      if (graceful) SSL_shutdown(ssl_);
      SSL_free(ssl_);
      ssl_ = nullptr;
    }
    if (bio_ != nullptr) {
      BIO_free(bio_);
      bio_ = nullptr;
    }
    BIO_closesocket(fd_);
  }

 private:
  int fd_;
  BIO* bio_ = nullptr;
  SSL* ssl_ = nullptr;
  bool closed_ = false;
};

class Connection final : public HttpConnection {
 public:
  Connection(TestHttpServer& server, Stream& stream) : HttpConnection(server), stream_(stream) {}
  bool send(std::string_view bytes) override { return stream_.write(bytes); }
  void close_abruptly() override { stream_.close(false); }

 private:
  Stream& stream_;
};

// Reads one request head (and a body of stated length); false when the peer
// sent nothing usable.
bool read_request(Stream& stream, HttpRequest& request) {
  std::string data;
  char buffer[4096];
  std::size_t head_end = std::string::npos;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    if (data.size() > 64 * 1024) return false;
    int n = stream.read(buffer, sizeof buffer);
    if (n <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  std::string_view head(data.data(), head_end);
  std::size_t line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);
  auto first = request_line.find(' ');
  auto second = request_line.find(' ', first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos) return false;
  request.method = std::string(request_line.substr(0, first));
  request.target = std::string(request_line.substr(first + 1, second - first - 1));
  std::size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    std::size_t end = head.find("\r\n", pos);
    if (end == std::string_view::npos) end = head.size();
    std::string_view line = head.substr(pos, end - pos);
    if (auto colon = line.find(':'); colon != std::string_view::npos) {
      request.headers.emplace_back(lower(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
    }
    pos = end + 2;
  }
  request.body = data.substr(head_end + 4);
  if (const auto* length = request.header("content-length")) {
    std::size_t wanted = 0;
    std::from_chars(length->data(), length->data() + length->size(), wanted);
    while (request.body.size() < wanted) {
      int n = stream.read(buffer, sizeof buffer);
      if (n <= 0) return false;
      request.body.append(buffer, static_cast<std::size_t>(n));
    }
  }
  return true;
}

std::string path_of(std::string_view target) { return std::string(target.substr(0, target.find('?'))); }

}  // namespace

const std::string* HttpRequest::header(std::string_view lower_name) const {
  for (const auto& [name, value] : headers) {
    if (name == lower_name) return &value;
  }
  return nullptr;
}

void Gate::open() {
  {
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  changed_.notify_all();
}

Gate::~Gate() {
  std::unique_lock lock(mutex_);
  open_ = true;
  changed_.notify_all();
  changed_.wait(lock, [&] { return waiting_ == 0; });
}

bool Gate::is_open() const {
  std::lock_guard lock(mutex_);
  return open_;
}

bool Gate::wait_for_waiters(std::size_t count, std::chrono::nanoseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return waiting_ >= count; });
}

bool HttpConnection::hold(Gate& gate) { return server_.hold(gate); }

struct TestHttpServer::Impl {
  SSL_CTX* tls = nullptr;
  int listener = -1;
  BIO_ADDRINFO* address = nullptr;
  BIO_ADDR* bound = nullptr;  // the listening address with its port
  std::atomic<bool> stopping{false};
  Thread acceptor;

  mutable std::mutex mutex;
  mutable std::condition_variable arrived;
  std::map<std::string, HttpHandler> routes;
  HttpHandler fallback;
  std::vector<HttpRequest> requests;
  std::vector<Thread> workers;
  std::set<Gate*> held;
  // Connections whose request has not come (yet): a client's spare one, or
  // one a web engine opened ahead of a navigation it may never make. Open
  // for as long as they are listed; stop() ends them.
  std::set<int> awaiting_request;

  HttpHandler handler_for(const std::string& path) {
    std::lock_guard lock(mutex);
    if (auto it = routes.find(path); it != routes.end()) return it->second;
    if (fallback) return fallback;
    return answer(404, "Not Found", "not found");
  }
};

TestHttpServer::TestHttpServer() : TestHttpServer(TlsIdentity{}) {}

TestHttpServer::TestHttpServer(const TlsIdentity& identity) : impl_(std::make_unique<Impl>()) {
#ifdef SIGPIPE
  // The socket layer signals a write to a peer that already left; a test
  // server must carry on instead of ending the test program.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  if (!identity.certificate_pem.empty()) {
    impl_->tls = SSL_CTX_new(TLS_server_method());
    BIO* cert_bio = BIO_new_mem_buf(identity.certificate_pem.data(), static_cast<int>(identity.certificate_pem.size()));
    X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
    BIO_free(cert_bio);
    BIO* key_bio = BIO_new_mem_buf(identity.private_key_pem.data(), static_cast<int>(identity.private_key_pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
    BIO_free(key_bio);
    if (cert == nullptr || key == nullptr || SSL_CTX_use_certificate(impl_->tls, cert) != 1 ||
        SSL_CTX_use_PrivateKey(impl_->tls, key) != 1) {
      throw std::runtime_error("test server: unusable TLS identity");
    }
    X509_free(cert);
    EVP_PKEY_free(key);
  }
  if (BIO_lookup_ex("127.0.0.1", "0", BIO_LOOKUP_SERVER, AF_INET, SOCK_STREAM, 0, &impl_->address) != 1) {
    throw std::runtime_error("test server: cannot resolve 127.0.0.1");
  }
  impl_->listener = BIO_socket(AF_INET, SOCK_STREAM, 0, 0);
  if (impl_->listener < 0 || BIO_listen(impl_->listener, BIO_ADDRINFO_address(impl_->address), BIO_SOCK_REUSEADDR) != 1) {
    throw std::runtime_error("test server: cannot listen on 127.0.0.1");
  }
  BIO_ADDR* bound = impl_->bound = BIO_ADDR_new();
  union BIO_sock_info_u info;
  info.addr = bound;
  if (BIO_sock_info(impl_->listener, BIO_SOCK_INFO_ADDRESS, &info) != 1) {
    throw std::runtime_error("test server: cannot read its port");
  }
  char* service = BIO_ADDR_service_string(bound, 1);
  std::from_chars(service, service + std::char_traits<char>::length(service), port_);
  OPENSSL_free(service);

  auto thread = spawn_named("test-http-accept", [this] {
    while (!impl_->stopping.load()) {
      int fd = BIO_accept_ex(impl_->listener, nullptr, 0);
      if (fd < 0) continue;
      if (impl_->stopping.load()) {
        BIO_closesocket(fd);
        break;
      }
      {
        std::lock_guard lock(impl_->mutex);
        impl_->awaiting_request.insert(fd);
      }
      auto worker = spawn_named("test-http-conn", [this, fd] {
        Stream stream(fd, impl_->tls);
        HttpRequest request;
        const bool read = stream.handshake() && read_request(stream, request);
        {
          std::lock_guard lock(impl_->mutex);
          impl_->awaiting_request.erase(fd);
          if (read) impl_->requests.push_back(request);
        }
        if (!read) return;
        impl_->arrived.notify_all();
        Connection connection(*this, stream);
        impl_->handler_for(path_of(request.target))(request, connection);
        stream.close(true);
      });
      if (worker) {
        std::lock_guard lock(impl_->mutex);
        impl_->workers.push_back(std::move(*worker));
      }
    }
  });
  if (!thread) throw std::runtime_error(thread.error());
  impl_->acceptor = std::move(*thread);
}

TestHttpServer::~TestHttpServer() { stop(); }

void TestHttpServer::stop() {
  if (impl_->stopping.exchange(true)) return;
  {
    std::lock_guard lock(impl_->mutex);
    for (Gate* gate : impl_->held) {
      std::lock_guard gate_lock(gate->mutex_);
      gate->interrupted_ = true;
      gate->changed_.notify_all();
    }
  }
  // Wake the acceptor with a connection of our own.
  int waker = BIO_socket(AF_INET, SOCK_STREAM, 0, 0);
  if (waker >= 0) {
    BIO_connect(waker, impl_->bound, 0);
  }
  (void)impl_->acceptor.join();
  if (waker >= 0) BIO_closesocket(waker);
  BIO_closesocket(impl_->listener);
  std::vector<Thread> workers;
  {
    std::lock_guard lock(impl_->mutex);
    workers.swap(impl_->workers);
    // Their threads would wait for as long as the client keeps them open.
    for (int fd : impl_->awaiting_request) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& worker : workers) (void)worker.join();
  BIO_ADDRINFO_free(impl_->address);
  BIO_ADDR_free(impl_->bound);
  if (impl_->tls != nullptr) SSL_CTX_free(impl_->tls);
}

bool TestHttpServer::hold(Gate& gate) {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopping.load()) return false;
    impl_->held.insert(&gate);
  }
  bool opened;
  {
    std::unique_lock lock(gate.mutex_);
    ++gate.waiting_;
    gate.changed_.notify_all();
    gate.changed_.wait(lock, [&] { return gate.open_ || gate.interrupted_; });
    opened = gate.open_;
  }
  // Leave the server's list before the gate may go (its destructor waits
  // until no handler counts as waiting).
  {
    std::lock_guard lock(impl_->mutex);
    impl_->held.erase(&gate);
  }
  {
    // Notified under the lock: once it is released, the gate may be gone.
    std::lock_guard lock(gate.mutex_);
    --gate.waiting_;
    gate.changed_.notify_all();
  }
  return opened;
}

std::string TestHttpServer::base_url() const {
#ifdef _WIN32
  // With authorities of its own, curl on Schannel checks the server's name
  // itself, and matches DNS names only, never an IP address.
  if (impl_->tls != nullptr) return fmt::format("https://localhost:{}", port_);
#endif
  return fmt::format("{}://127.0.0.1:{}", impl_->tls != nullptr ? "https" : "http", port_);
}

void TestHttpServer::route(std::string path, HttpHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes.insert_or_assign(std::move(path), std::move(handler));
}

void TestHttpServer::fallback(HttpHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->fallback = std::move(handler);
}

std::vector<HttpRequest> TestHttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::size_t TestHttpServer::request_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests.size();
}

bool TestHttpServer::wait_for_requests(std::size_t count, std::chrono::nanoseconds limit) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->arrived.wait_for(lock, limit, [&] { return impl_->requests.size() >= count; });
}

// ---- ready-made answers ------------------------------------------------------

std::string http_answer(int status, std::string_view reason,
                        const std::vector<std::pair<std::string, std::string>>& headers, std::string_view body) {
  std::string out = fmt::format("HTTP/1.1 {} {}\r\n", status, reason);
  bool has_length = false;
  for (const auto& [name, value] : headers) {
    out += fmt::format("{}: {}\r\n", name, value);
    if (lower(name) == "content-length" || lower(name) == "transfer-encoding") has_length = true;
  }
  if (!has_length) out += fmt::format("Content-Length: {}\r\n", body.size());
  out += "Connection: close\r\n\r\n";
  out += body;
  return out;
}

HttpHandler answer(int status, std::string_view reason, std::string body,
                   std::vector<std::pair<std::string, std::string>> headers) {
  return [status, reason = std::string(reason), body = std::move(body), headers = std::move(headers)](
             const HttpRequest&, HttpConnection& connection) {
    connection.send(http_answer(status, reason, headers, body));
  };
}

HttpHandler redirect(int status, std::string location) {
  return answer(status, "Redirect", {}, {{"Location", std::move(location)}});
}

HttpHandler serve_content(std::string content, ContentOptions options) {
  return serve_content(std::make_shared<const std::string>(std::move(content)), std::move(options));
}

HttpHandler serve_content(std::shared_ptr<const std::string> content, ContentOptions options) {
  return [content = std::move(content), options = std::move(options)](const HttpRequest& request,
                                                                       HttpConnection& connection) {
    const std::uint64_t size = content->size();
    std::uint64_t from = 0;
    std::uint64_t to = size;  // one past the last byte
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers = options.headers;
    const std::string* range = request.header("range");
    if (range != nullptr && options.honour_range && range->rfind("bytes=", 0) == 0) {
      std::string_view spec = std::string_view(*range).substr(6);
      auto dash = spec.find('-');
      std::uint64_t first = 0;
      std::from_chars(spec.data(), spec.data() + dash, first);
      std::uint64_t last = size == 0 ? 0 : size - 1;
      if (dash + 1 < spec.size()) std::from_chars(spec.data() + dash + 1, spec.data() + spec.size(), last);
      if (first >= size) {
        headers.emplace_back("Content-Range", fmt::format("bytes */{}", size));
        connection.send(http_answer(416, "Range Not Satisfiable", headers, ""));
        return;
      }
      from = first;
      to = std::min<std::uint64_t>(last + 1, size);
      status = 206;
      headers.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", from, to - 1, size));
    }
    const std::uint64_t length = to - from;
    std::string head = fmt::format("HTTP/1.1 {} {}\r\n", status, status == 206 ? "Partial Content" : "OK");
    for (const auto& [name, value] : headers) head += fmt::format("{}: {}\r\n", name, value);
    if (options.chunked) {
      head += "Transfer-Encoding: chunked\r\n";
    } else if (options.state_length) {
      head += fmt::format("Content-Length: {}\r\n", options.wrong_length.value_or(length));
    }
    head += "Connection: close\r\n\r\n";
    if (!connection.send(head)) return;
    if (options.hold_after_head != nullptr && !connection.hold(*options.hold_after_head)) return;

    std::uint64_t sent = 0;
    while (sent < length) {
      std::uint64_t piece = std::min<std::uint64_t>(options.write_size, length - sent);
      if (options.close_after && sent + piece > *options.close_after) piece = *options.close_after - sent;
      if (options.hold_at && options.hold_gate != nullptr && sent < *options.hold_at && sent + piece > *options.hold_at) {
        piece = *options.hold_at - sent;
      }
      std::string_view bytes(content->data() + from + sent, static_cast<std::size_t>(piece));
      if (piece > 0) {
        bool ok = options.chunked ? connection.send(fmt::format("{:x}\r\n", piece)) && connection.send(bytes) &&
                                        connection.send("\r\n")
                                  : connection.send(bytes);
        if (!ok) return;
      }
      sent += piece;
      if (options.close_after && sent >= *options.close_after) {
        connection.close_abruptly();
        return;
      }
      if (options.hold_at && options.hold_gate != nullptr && sent == *options.hold_at) {
        if (!connection.hold(*options.hold_gate)) return;
      }
    }
    if (options.chunked) connection.send("0\r\n\r\n");
  };
}

}  // namespace murmex::test_support
