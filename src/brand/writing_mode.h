// Which kind of writing the clean-up and review of selected text treats.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/result.h"

namespace murmex::brand {

enum class WritingMode {
  ClinicalNote,  // terse clinical shorthand: spelling, typos and spacing only
  Letter,        // full sentences for a reader outside the chart
};

std::string_view writing_mode_name(WritingMode mode);  // "clinical_note" / "letter"
// Reads a stored value: a string, or an object whose single key is the name and whose value is null.
Result<WritingMode> writing_mode_from_json(const nlohmann::json& value);
// Appends `,"key":"name"` (no comma before the first member) to compact JSON text being built.
void writing_mode_serialize(std::string& out, bool& first, std::string_view key, WritingMode mode);

}  // namespace murmex::brand
