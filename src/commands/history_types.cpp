#include "commands/history_types.h"

namespace murmex::history {

using bridge::describe;
using bridge::NamedTypeDefinition;
using bridge::TypeRegistry;
using bridge::TypeTag;

// The records themselves are described by their field tables; this change
// notice has a codec of its own (HistoryUpdateCodec), and so its description is written here.
NamedTypeDefinition describe_named(TypeTag<HistoryUpdatePayload>, TypeRegistry& types) {
  const auto entry = [&] { return std::vector<bridge::FieldDefinition>{{"entry", describe<HistoryEntry>(types), {}, false}}; };
  const auto id = [&] { return std::vector<bridge::FieldDefinition>{{"id", describe<std::int64_t>(types), {}, false}}; };
  return bridge::enum_type("HistoryUpdatePayload", {}, MURMEX_TYPE_LOCATION)
      .variant_with("added", entry())
      .variant_with("updated", entry())
      .variant_with("deleted", id())
      .variant_with("toggled", id())
      .tagged("action");
}

}  // namespace murmex::history
