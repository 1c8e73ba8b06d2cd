#include "brand/writing_mode.h"

#include <array>

#include <nlohmann/json.hpp>

#include "common/json_errors.h"
#include "common/json_text.h"

namespace murmex::brand {
namespace {
constexpr std::array<std::string_view, 2> kNames = {"clinical_note", "letter"};
}

std::string_view writing_mode_name(WritingMode mode) { return kNames[static_cast<std::size_t>(mode)]; }

Result<WritingMode> writing_mode_from_json(const nlohmann::json& value) {
  auto index = json::read_unit_variant(value, kNames);
  if (!index) return std::move(index).take_error();
  return static_cast<WritingMode>(*index);
}

void writing_mode_serialize(std::string& out, bool& first, std::string_view key, WritingMode mode) {
  if (!first) out += ',';
  first = false;
  json::append_json_string(out, key);
  out += ':';
  json::append_json_string(out, writing_mode_name(mode));
}

}  // namespace murmex::brand
