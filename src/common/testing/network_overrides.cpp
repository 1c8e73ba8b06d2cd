#include "common/testing/network_overrides.h"

namespace murmex::test_support {

NetworkOverrides::NetworkOverrides(Publish publish) : publish_(std::move(publish)) { changed(); }

void NetworkOverrides::set_base_address(const std::string& name, std::string address) {
  overrides_.addresses.insert_or_assign(name, std::move(address));
  changed();
}

void NetworkOverrides::trust(const std::filesystem::path& ca_file) {
  overrides_.ca_file = ca_file;
  changed();
}

void NetworkOverrides::connect_to(const std::string& host, std::uint16_t port) {
  overrides_.loopback_ports.insert_or_assign(host, port);
  changed();
}

http::Options NetworkOverrides::options(http::Options options) const {
  options.network = overrides_;
  return options;
}

void NetworkOverrides::changed() const {
  if (publish_) publish_(overrides_);
}

}  // namespace murmex::test_support
