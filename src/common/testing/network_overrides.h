// Builds the network overrides one test hands to the code it drives: plain
// http to loopback hosts allowed, compiled-in addresses replaced, the test CA
// trusted, host names sent to the loopback test server. Each change is also
// handed to `publish` (for instance an application handle's setter), so code
// that reads the overrides later sees the latest ones.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "common/http_client.h"

namespace murmex::test_support {

class NetworkOverrides {
 public:
  using Publish = std::function<void(const http::NetworkOverrides&)>;
  explicit NetworkOverrides(Publish publish = {});
  NetworkOverrides(const NetworkOverrides&) = delete;
  NetworkOverrides& operator=(const NetworkOverrides&) = delete;

  // The address named `name` (see http::NetworkOverrides::address) becomes `address`.
  void set_base_address(const std::string& name, std::string address);
  // Certificate authorities of this PEM file are trusted instead of the system's.
  void trust(const std::filesystem::path& ca_file);
  // Connections to `host` reach the loopback test server on `port`.
  void connect_to(const std::string& host, std::uint16_t port);

  const http::NetworkOverrides& overrides() const { return overrides_; }
  // `options` with these overrides.
  http::Options options(http::Options options = {}) const;

 private:
  void changed() const;

  Publish publish_;
  http::NetworkOverrides overrides_{.loopback_http = true};
};

}  // namespace murmex::test_support
