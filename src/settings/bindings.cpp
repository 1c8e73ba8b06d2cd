#include "settings/bindings.h"

#include <array>

#include <nlohmann/json.hpp>

#include "common/json_errors.h"
#include "common/json_text.h"

namespace murmex::settings {
namespace {

// Field names in declaration order; also the order of the array form and of
// the missing-field check.
constexpr std::array<std::string_view, 5> kFields = {"id", "name", "description", "default_binding",
                                                     "current_binding"};

std::string* field_slot(ShortcutBinding& b, std::size_t index) {
  switch (index) {
    case 0: return &b.id;
    case 1: return &b.name;
    case 2: return &b.description;
    case 3: return &b.default_binding;
    case 4: return &b.current_binding;
    default: return nullptr;
  }
}

Status read_string(const nlohmann::json& value, std::string& out) {
  if (!value.is_string()) return json::invalid_type_of(value, "a string");
  out = value.get_ref<const std::string&>();
  return {};
}

Result<ShortcutBinding> binding_from_object(const nlohmann::json& object) {
  ShortcutBinding binding;
  std::array<bool, kFields.size()> seen{};
  // nlohmann keeps members in ascending byte order of the key, so the first
  // bad value reported is the one whose key sorts first.
  for (const auto& [key, value] : object.items()) {
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      if (key != kFields[i]) continue;
      if (auto status = read_string(value, *field_slot(binding, i)); !status) return std::move(status).take_error();
      seen[i] = true;
      break;
    }
  }
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (!seen[i]) return json::missing_field(kFields[i]);
  }
  return binding;
}

Result<ShortcutBinding> binding_from_array(const nlohmann::json& array) {
  ShortcutBinding binding;
  const std::size_t length = array.size();
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (i >= length) return json::invalid_length(length, "struct ShortcutBinding with 5 elements");
    if (auto status = read_string(array[i], *field_slot(binding, i)); !status) return std::move(status).take_error();
  }
  if (length > kFields.size()) return json::invalid_length(length, "fewer elements in array");
  return binding;
}

Result<ShortcutBinding> binding_from_json(const nlohmann::json& value) {
  if (value.is_object()) return binding_from_object(value);
  if (value.is_array()) return binding_from_array(value);
  return json::invalid_type_of(value, "struct ShortcutBinding");
}

ShortcutBinding make_binding(std::string id, std::string name, std::string description, std::string keys) {
  return ShortcutBinding{std::move(id), std::move(name), std::move(description), keys, keys};
}

}  // namespace

std::vector<ShortcutBinding> default_bindings() {
  std::vector<ShortcutBinding> out;
  out.reserve(8);
  out.push_back(make_binding("transcribe", "Transcribe", "Converts your speech into text.", "ctrl+space"));
  out.push_back(make_binding("transcribe_with_post_process", "Transcribe with Post-Processing",
                             "Converts your speech into text and applies AI post-processing.", "ctrl+shift+space"));
  out.push_back(make_binding("cancel", "Cancel", "Cancels the current recording.", "escape"));
  out.push_back(make_binding("cleanup_selection", "Clean Up Selected Text",
                             "Copies the selected text, cleans it up (basic fixes by default, or your "
                             "post-processing AI if configured), and pastes it back.",
                             "ctrl+shift+u"));
  out.push_back(make_binding("review_selection", "Review Selected Text",
                             "Copies the selected text and opens a floating review card near the cursor to proofread "
                             "(offline) or run an AI rewrite before pasting it back.",
                             "ctrl+shift+e"));
  out.push_back(make_binding("next_field", "Next Field",
                             "Selects the next blank ([field] or ***) in the text box you're in, so dictation or "
                             "typing replaces it.",
                             "ctrl+shift+]"));
  out.push_back(make_binding("previous_field", "Previous Field",
                             "Selects the previous blank ([field] or ***) in the text box you're in.", "ctrl+shift+["));
  out.push_back(make_binding("clear_fields", "Clear Remaining Fields",
                             "Removes the blanks you didn't fill from the phrase that was just inserted.", ""));
  return out;
}

Result<BindingMap> binding_map_from_json_value(const nlohmann::json& value) {
  if (!value.is_object()) return json::invalid_type_of(value, "a map");
  BindingMap map;
  for (const auto& [key, member] : value.items()) {
    auto binding = binding_from_json(member);
    if (!binding) return std::move(binding).take_error();
    map.insert_or_assign(key, std::move(binding).value());
  }
  return map;
}

void serialize_shortcut_binding(std::string& out, const ShortcutBinding& binding) {
  json::ObjectWriter writer(out);
  writer.string("id", binding.id);
  writer.string("name", binding.name);
  writer.string("description", binding.description);
  writer.string("default_binding", binding.default_binding);
  writer.string("current_binding", binding.current_binding);
  writer.finish();
}

}  // namespace murmex::settings
