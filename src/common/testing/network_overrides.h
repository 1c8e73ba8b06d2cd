// Points the program's network at the loopback test server for one test:
// plain http to loopback hosts allowed, compiled-in addresses replaced, the
// test CA trusted. Everything is put back when the object goes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace murmex::test_support {

class NetworkOverrides {
 public:
  NetworkOverrides();
  ~NetworkOverrides();
  NetworkOverrides(const NetworkOverrides&) = delete;
  NetworkOverrides& operator=(const NetworkOverrides&) = delete;

  // The address named `name` (see http::base_address) becomes `address`.
  void set_base_address(const std::string& name, std::string address);
  // Certificate authorities of this PEM file are trusted instead of the system's.
  void trust(const std::filesystem::path& ca_file);
  // Connections to `host` reach the loopback test server on `port`.
  void connect_to(const std::string& host, std::uint16_t port);

 private:
  std::vector<std::string> names_;
  std::vector<std::string> hosts_;
};

}  // namespace murmex::test_support
