#include "settings/settings_events.h"

namespace murmex::settings {

bool SettingValueCodec::read(json::Reader& reader, SettingValue& out) {
  json::Kind kind;
  if (!reader.peek(kind)) return false;
  if (kind == json::Kind::Boolean) {
    bool value = false;
    if (!json::Bool::read(reader, value)) return false;
    out = value;
    return true;
  }
  std::string text;
  if (!json::String::read(reader, text)) return false;
  out = std::move(text);
  return true;
}

void SettingValueCodec::write(json::Sink& sink, const SettingValue& value) {
  if (const bool* flag = std::get_if<bool>(&value)) sink.boolean(*flag);
  else sink.string(std::get<std::string>(value));
}

json::TypeDescription SettingValueCodec::describe(json::TypeRegistry& types) {
  return json::TypeDescription::one_of({json::describe<bool>(types), json::describe<std::string>(types)});
}

constexpr json::FieldSpec kSettingsChangedFields[] = {
    json::field<&SettingsChangedEvent::setting>("setting", {}, "The settings key."),
    json::field<&SettingsChangedEvent::value, SettingValueCodec>("value", {}, "The new value."),
    json::field_when_set<&SettingsChangedEvent::reset_bindings>(
        "reset_bindings", "After a switch of keyboard implementation: the bindings reset to their defaults."),
};
constexpr json::RecordSpec kSettingsChanged{
    .name = "SettingsChangedEvent", .fields = kSettingsChangedFields, .doc = "A setting changed by the native side."};
const json::RecordSpec& json_fields(const SettingsChangedEvent*) { return kSettingsChanged; }

}  // namespace murmex::settings
