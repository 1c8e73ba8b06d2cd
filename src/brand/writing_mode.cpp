#include "brand/writing_mode.h"

#include "common/json_record.h"

namespace murmex::brand {
namespace {
constexpr std::string_view kNames[] = {"clinical_note", "letter"};
constexpr json::EnumSpec kWritingMode = json::EnumSpec{kNames}.of_type("WritingMode");
}  // namespace

const json::EnumSpec& json_enum_names(WritingMode) { return kWritingMode; }
std::string_view writing_mode_name(WritingMode mode) { return json::enum_name(mode); }

}  // namespace murmex::brand
