// The consent switches read from a simulated registry.
#include "platform/consent.h"

#include <functional>

#include <gtest/gtest.h>

#include "platform/sim/sim_registry.h"

namespace murmex::platform {
namespace {

using sim::SimRegistry;

constexpr std::string_view kKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone";
constexpr std::string_view kNonPackagedKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone\\NonPackaged";

TEST(ConsentValue, ReadsTheTextValueWithoutRegardToCase) {
  const std::string key(kKey);
  struct Case {
    const char* name;
    std::function<void(SimRegistry&)> arrange;
    PermissionAccess expected;
  };
  const Case cases[] = {
      {"allow",
       [&](SimRegistry& r) { r.set_value(RegistryRoot::CurrentUser, key, "Value", RegistryValue::make_text("Allow")); },
       PermissionAccess::Allowed},
      {"DENY",
       [&](SimRegistry& r) { r.set_value(RegistryRoot::CurrentUser, key, "Value", RegistryValue::make_text("DENY")); },
       PermissionAccess::Denied},
      {"other text",
       [&](SimRegistry& r) {
         r.set_value(RegistryRoot::CurrentUser, key, "Value", RegistryValue::make_text("Prompt"));
       },
       PermissionAccess::Unknown},
      {"padded text",
       [&](SimRegistry& r) {
         r.set_value(RegistryRoot::CurrentUser, key, "Value", RegistryValue::make_text(" allow"));
       },
       PermissionAccess::Unknown},
      {"not text",
       [&](SimRegistry& r) {
         RegistryValue number;
         number.kind = RegistryValue::Kind::Dword;
         number.number = 1;
         r.set_value(RegistryRoot::CurrentUser, key, "Value", number);
       },
       PermissionAccess::Unknown},
      {"no value",
       [&](SimRegistry& r) {
         r.set_value(RegistryRoot::CurrentUser, key, "LastUsed", RegistryValue::make_text("allow"));
       },
       PermissionAccess::Unknown},
      {"no key", [](SimRegistry&) {}, PermissionAccess::Unknown},
      {"other root",
       [&](SimRegistry& r) {
         r.set_value(RegistryRoot::LocalMachine, key, "Value", RegistryValue::make_text("Allow"));
       },
       PermissionAccess::Unknown},
      {"unreadable key",
       [&](SimRegistry& r) {
         r.set_value(RegistryRoot::CurrentUser, key, "Value", RegistryValue::make_text("Allow"));
         r.fail_key(RegistryRoot::CurrentUser, key, "Access is denied.");
       },
       PermissionAccess::Unknown},
  };
  for (const auto& c : cases) {
    SimRegistry registry;
    c.arrange(registry);
    EXPECT_EQ(read_consent_value(registry, RegistryRoot::CurrentUser, key), c.expected) << c.name;
  }
}

TEST(MicrophoneConsent, EachSwitchHasItsOwnKey) {
  SimRegistry registry;
  EXPECT_EQ(read_microphone_consent(registry), MicrophoneConsent{});
  // A value under the parent key must not answer for the desktop-app switch.
  registry.set_value(RegistryRoot::CurrentUser, kKey, "Value", RegistryValue::make_text("Allow"));
  registry.set_value(RegistryRoot::CurrentUser, kNonPackagedKey, "Value", RegistryValue::make_text("Deny"));
  EXPECT_EQ(read_microphone_consent(registry),
            (MicrophoneConsent{PermissionAccess::Unknown, PermissionAccess::Allowed, PermissionAccess::Denied}));
  registry.set_value(RegistryRoot::LocalMachine, kKey, "Value", RegistryValue::make_text("allow"));
  EXPECT_EQ(read_microphone_consent(registry).device, PermissionAccess::Allowed);
}

}  // namespace
}  // namespace murmex::platform
