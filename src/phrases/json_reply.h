// Small helpers for the JSON replies of the phrase commands, on top of the
// common object writer: arrays of items and optional texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_text.h"

namespace murmex::phrases {

// "[" + each item written by `write(out, item)`, "," between + "]".
template <typename Items, typename Write>
std::string write_json_array(const Items& items, Write write) {
  std::string out = "[";
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ',';
    first = false;
    write(out, item);
  }
  return out + "]";
}

// A compact array of strings.
inline std::string write_json_string_array(const std::vector<std::string>& items) {
  return write_json_array(items, [](std::string& out, const std::string& item) { json::append_json_string(out, item); });
}

// The text, or null.
inline void write_optional_string(json::ObjectWriter& object, std::string_view name,
                                  const std::optional<std::string>& value) {
  if (value) object.string(name, *value);
  else object.null(name);
}

}  // namespace murmex::phrases
