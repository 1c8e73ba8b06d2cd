// Reads arbitrary text as the records the pages send or receive that have
// readers of their own: a list of import choices (the argument of
// apply_phrase_import) and a speech model's record with its source. Never a
// crash; a record that reads must write and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_record.h"
#include "models/model_info.h"
#include "phrases/phrase_import.h"

namespace {

template <typename T>
void round_trip(std::string_view text) {
  auto read = murmex::json::read_text<T>(text);
  if (!read.ok()) return;
  const std::string written = murmex::json::to_text(*read);
  auto again = murmex::json::read_text<T>(written);
  if (!again.ok() || murmex::json::to_text(*again) != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  round_trip<std::vector<murmex::phrases::ImportChoice>>(text);
  round_trip<murmex::models::ModelSource>(text);
  round_trip<murmex::models::ModelInfo>(text);
  return 0;
}
