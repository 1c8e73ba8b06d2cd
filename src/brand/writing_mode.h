// Which kind of writing the clean-up and review of selected text treats.
#pragma once

#include <string_view>

namespace murmex::json {
struct EnumSpec;
}

namespace murmex::brand {

enum class WritingMode {
  ClinicalNote,  // terse clinical shorthand: spelling, typos and spacing only
  Letter,        // full sentences for a reader outside the chart
};

// The stored names, "clinical_note" and "letter": the one list that the
// settings record, the brand record and the pages' replies all use.
const json::EnumSpec& json_enum_names(WritingMode);

}  // namespace murmex::brand
