// Hotkey bindings as the settings keep them: the record, the eight defaults
// and the reader of the stored binding map.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/json_read.h"

namespace murmex::json {
struct RecordSpec;
}

namespace murmex::settings {

struct ShortcutBinding {
  std::string id;
  std::string name;
  std::string description;
  std::string default_binding;
  std::string current_binding;
  bool operator==(const ShortcutBinding&) const = default;
};

// Binding id -> binding. No order is promised to anyone.
using BindingMap = std::map<std::string, ShortcutBinding>;

// The JSON field table: five required strings in declaration order.
const json::RecordSpec& json_fields(const ShortcutBinding*);

// The eight default bindings, in insertion order, built anew on each call.
std::vector<ShortcutBinding> default_bindings();

}  // namespace murmex::settings
