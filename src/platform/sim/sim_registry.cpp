#include "platform/sim/sim_registry.h"

#include "common/ascii.h"

namespace murmex::platform::sim {

namespace {
// Key paths are case-insensitive on Windows; value names are too.
std::string fold(std::string_view text) { return ascii::to_lower(text); }
}  // namespace

std::string SimRegistry::key_of(RegistryRoot root, std::string_view subkey) {
  return (root == RegistryRoot::CurrentUser ? "hkcu\\" : "hklm\\") + fold(subkey);
}

Result<std::optional<RegistryValue>> SimRegistry::read_value(RegistryRoot root, std::string_view subkey,
                                                             std::string_view value_name) const {
  std::lock_guard lock(mutex_);
  ++reads_;
  const std::string key = key_of(root, subkey);
  if (auto failure = failures_.find(key); failure != failures_.end()) return Error{failure->second};
  auto found = keys_.find(key);
  if (found == keys_.end()) return std::optional<RegistryValue>{};
  std::optional<RegistryValue> value;
  if (auto v = found->second.find(fold(value_name)); v != found->second.end()) value = v->second;
  return value;
}

void SimRegistry::set_value(RegistryRoot root, std::string_view subkey, std::string_view value_name,
                            RegistryValue value) {
  std::lock_guard lock(mutex_);
  keys_[key_of(root, subkey)][fold(value_name)] = std::move(value);
}

void SimRegistry::fail_key(RegistryRoot root, std::string_view subkey, std::string message) {
  std::lock_guard lock(mutex_);
  failures_[key_of(root, subkey)] = std::move(message);
}

int SimRegistry::reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

}  // namespace murmex::platform::sim
