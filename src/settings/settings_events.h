// The payload of "settings-changed": a setting the program itself changed
// (outside the settings page), so every open page shows the new value.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/json_record.h"
#include "platform/page_event.h"

namespace murmex::settings {

// A changed setting's new value: a switch or a name.
using SettingValue = std::variant<bool, std::string>;

struct SettingValueCodec {
  static bool read(json::Reader& reader, SettingValue& out);
  static void write(json::Sink& sink, const SettingValue& value);
  static json::TypeDescription describe(json::TypeRegistry& types);
};

struct SettingsChangedEvent {
  static constexpr platform::EventName kEvent = platform::PageEvents::kSettingsChanged;
  std::string setting;  // the settings key
  SettingValue value;
  // Only after a switch of keyboard implementation.
  std::optional<std::vector<std::string>> reset_bindings;
};
const json::RecordSpec& json_fields(const SettingsChangedEvent*);

}  // namespace murmex::settings
