#include "brand/writing_mode.h"

#include "common/json_record.h"

namespace murmex::brand {
namespace {
constexpr std::string_view kNames[] = {"clinical_note", "letter"};
constexpr json::EnumSpec kWritingMode = json::EnumSpec{kNames}.of_type("WritingMode");
}  // namespace

const json::EnumSpec& json_enum_names(WritingMode) { return kWritingMode; }
}  // namespace murmex::brand
