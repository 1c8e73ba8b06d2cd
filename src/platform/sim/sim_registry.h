// A registry for tests: keys and values set by the test, looked up the way the
// system does (key paths compared without regard to ASCII case), with
// failures on demand.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace murmex::platform::sim {

class SimRegistry final : public Registry {
 public:
  Result<std::optional<RegistryValue>> read_value(RegistryRoot root, std::string_view subkey,
                                                  std::string_view value_name) const override;

  // Creates the key (and sets the value) under `root`.
  void set_value(RegistryRoot root, std::string_view subkey, std::string_view value_name, RegistryValue value);
  // Reading this key fails with `message` (as an access-denied key would).
  void fail_key(RegistryRoot root, std::string_view subkey, std::string message);

  int reads() const;

 private:
  using Values = std::map<std::string, RegistryValue, std::less<>>;
  static std::string key_of(RegistryRoot root, std::string_view subkey);

  mutable std::mutex mutex_;
  std::map<std::string, Values, std::less<>> keys_;
  std::map<std::string, std::string, std::less<>> failures_;
  mutable int reads_ = 0;
};

}  // namespace murmex::platform::sim
