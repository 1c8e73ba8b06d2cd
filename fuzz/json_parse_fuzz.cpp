// Feeds arbitrary bytes to the bounded parser of outside JSON (store files,
// packs, catalogs): it must never crash, whatever the nesting; what it accepts
// is exactly what the unbounded parser accepts at the same depth, and can be
// copied and written without running out of stack.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/json_value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = murmex::json::parse_text(text);
  if (!parsed) return 0;
  // Nothing the bounded parser accepts may be refused by the plain one, and
  // both must build the same value.
  auto plain = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (plain.is_discarded() || plain != *parsed) std::abort();
  const nlohmann::json copy = *parsed;
  auto again = murmex::json::parse_text(copy.dump());
  if (!again || *again != copy) std::abort();
  return 0;
}
