// What tests may change about the network: compiled-in server addresses
// pointed at the loopback test server, an extra trusted certificate authority
// (the test CA), plain http to loopback hosts, and a host name's connections
// sent to a loopback port. Production code never sets
// these; it only reads compiled-in addresses through `base_address`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace murmex::http {

// The address named `name`: the test override when one is set, otherwise
// `compiled_in`.
std::string base_address(std::string_view name, std::string_view compiled_in);

namespace test_hooks {

void set_base_address(std::string_view name, std::optional<std::string> address);
// A PEM file of certificate authorities trusted instead of the system's.
void set_ca_file(std::optional<std::filesystem::path> file);
std::optional<std::filesystem::path> ca_file();
void allow_loopback_http(bool allow);
bool loopback_http_allowed();
// Connections to `host` (any port) go to this loopback port instead, while the
// address, its host name and the certificate check stay as they are: for
// rules that only a real host name and the default port pass.
void connect_to_loopback(std::string_view host, std::optional<std::uint16_t> port);
std::optional<std::uint16_t> loopback_port_for(std::string_view host);

}  // namespace test_hooks
}  // namespace murmex::http
