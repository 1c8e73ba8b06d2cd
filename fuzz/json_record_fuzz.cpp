// Reads arbitrary bytes as a record through both sources of the field-table
// mechanism: the strict tokenizer straight from the text, and the bounded
// parser followed by the parsed-value reader. Neither may crash. A record the
// tokenizer reads must be read the same from the parsed value (the tokenizer
// is the stricter: it also refuses repeated keys), and must write and read
// back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_record.h"

namespace fuzzed {

using namespace murmex::json;

enum class Mode { First, Second };
constexpr std::string_view kModeNames[] = {"first", "second"};
constexpr EnumSpec kMode{kModeNames};
const EnumSpec& json_enum_names(Mode) { return kMode; }

struct Leaf {
  std::string name;
  std::optional<std::int32_t> level;
  bool operator==(const Leaf&) const = default;
};
const RecordSpec& json_fields(const Leaf*);

struct Root {
  std::string id;
  bool on = false;
  std::uint32_t small = 0;
  std::uint64_t large = 0;
  std::int64_t signed_value = 0;
  float gain = 1.0f;
  double ratio = 0.0;
  std::optional<std::vector<std::string>> words;
  std::map<std::string, Leaf> leaves;
  std::vector<Leaf> list;
  Mode mode = Mode::First;
  bool operator==(const Root&) const = default;
};
const RecordSpec& json_fields(const Root*);

constexpr FieldSpec kLeafFields[] = {field<&Leaf::name>("name", required), field<&Leaf::level>("level")};
constexpr RecordSpec kLeaf{"Leaf", kLeafFields, UnknownKeys::Refuse, Forms::ObjectOnly};
const RecordSpec& json_fields(const Leaf*) { return kLeaf; }

constexpr FieldSpec kRootFields[] = {
    field<&Root::id>("id", required),  field<&Root::on>("on"),         field<&Root::small>("small"),
    field<&Root::large>("large"),      field<&Root::signed_value>("signedValue"),
    field<&Root::gain>("gain"),        field<&Root::ratio>("ratio"),   field<&Root::words>("words", keep_in_object_only),
    field<&Root::leaves>("leaves"),    field<&Root::list>("list"),     field<&Root::mode>("mode"),
};
constexpr RecordSpec kRoot{"Root", kRootFields};
const RecordSpec& json_fields(const Root*) { return kRoot; }

}  // namespace fuzzed

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace murmex;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto from_text = json::read_text<fuzzed::Root>(text);
  auto parsed = json::parse_text(text);
  std::optional<json::ReadResult<fuzzed::Root>> from_value;
  if (parsed) from_value = json::read_value<fuzzed::Root>(*parsed);
  if (!from_text) {
    if (from_text.error().find(" at line ") == std::string::npos) std::abort();
    return 0;
  }
  if (!from_value || !from_value->ok() || !(from_value->value() == *from_text)) std::abort();
  auto again = json::read_text<fuzzed::Root>(json::to_text(*from_text));
  if (!again || !(*again == *from_text)) std::abort();
  auto back = json::read_value<fuzzed::Root>(json::to_value(*from_text));
  if (!back || !(*back == *from_text)) std::abort();
  return 0;
}
