// Points the program's network at the loopback test server for one test:
// plain http to loopback hosts allowed, compiled-in addresses replaced, the
// test CA trusted. Everything is put back when the object goes.
#pragma once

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

 private:
  std::vector<std::string> names_;
};

}  // namespace murmex::test_support
