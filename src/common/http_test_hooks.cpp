#include "common/http_test_hooks.h"

#include <atomic>
#include <map>
#include <mutex>

namespace murmex::http {
namespace {

struct Hooks {
  std::mutex mutex;
  std::map<std::string, std::string, std::less<>> addresses;
  std::optional<std::filesystem::path> ca_file;
  std::map<std::string, std::uint16_t, std::less<>> loopback_ports;
  std::atomic<bool> loopback_http{false};
};

Hooks& hooks() {
  static Hooks instance;
  return instance;
}

}  // namespace

std::string base_address(std::string_view name, std::string_view compiled_in) {
  auto& h = hooks();
  std::lock_guard lock(h.mutex);
  if (auto it = h.addresses.find(name); it != h.addresses.end()) return it->second;
  return std::string(compiled_in);
}

namespace test_hooks {

void set_base_address(std::string_view name, std::optional<std::string> address) {
  auto& h = hooks();
  std::lock_guard lock(h.mutex);
  if (address) {
    h.addresses.insert_or_assign(std::string(name), std::move(*address));
  } else if (auto it = h.addresses.find(name); it != h.addresses.end()) {
    h.addresses.erase(it);
  }
}

void set_ca_file(std::optional<std::filesystem::path> file) {
  auto& h = hooks();
  std::lock_guard lock(h.mutex);
  h.ca_file = std::move(file);
}

std::optional<std::filesystem::path> ca_file() {
  auto& h = hooks();
  std::lock_guard lock(h.mutex);
  return h.ca_file;
}

void allow_loopback_http(bool allow) { hooks().loopback_http.store(allow); }
bool loopback_http_allowed() { return hooks().loopback_http.load(); }

void connect_to_loopback(std::string_view host, std::optional<std::uint16_t> port) {
  auto& h = hooks();
  std::lock_guard lock(h.mutex);
  if (port) {
    h.loopback_ports.insert_or_assign(std::string(host), *port);
  } else if (auto it = h.loopback_ports.find(host); it != h.loopback_ports.end()) {
    h.loopback_ports.erase(it);
  }
}

std::optional<std::uint16_t> loopback_port_for(std::string_view host) {
  auto& h = hooks();
  std::lock_guard lock(h.mutex);
  if (auto it = h.loopback_ports.find(host); it != h.loopback_ports.end()) return it->second;
  return std::nullopt;
}

}  // namespace test_hooks
}  // namespace murmex::http
