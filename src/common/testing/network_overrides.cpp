#include "common/testing/network_overrides.h"

#include "common/http_test_hooks.h"

namespace murmex::test_support {

NetworkOverrides::NetworkOverrides() { http::test_hooks::allow_loopback_http(true); }

NetworkOverrides::~NetworkOverrides() {
  for (const auto& name : names_) http::test_hooks::set_base_address(name, std::nullopt);
  for (const auto& host : hosts_) http::test_hooks::connect_to_loopback(host, std::nullopt);
  http::test_hooks::set_ca_file(std::nullopt);
  http::test_hooks::allow_loopback_http(false);
}

void NetworkOverrides::set_base_address(const std::string& name, std::string address) {
  names_.push_back(name);
  http::test_hooks::set_base_address(name, std::move(address));
}

void NetworkOverrides::trust(const std::filesystem::path& ca_file) { http::test_hooks::set_ca_file(ca_file); }

}  // namespace murmex::test_support

namespace murmex::test_support {

void NetworkOverrides::connect_to(const std::string& host, std::uint16_t port) {
  hosts_.push_back(host);
  http::test_hooks::connect_to_loopback(host, port);
}

}  // namespace murmex::test_support
