// Feeds arbitrary bytes to the readers of the compiled-in model data (the
// catalog and the default model's record): they must never crash, and every
// refusal must say where the reader stopped.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "models/bundled_model.h"
#include "models/catalog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto catalog = murmex::models::parse_catalog(text);
  if (!catalog.ok() && catalog.error().find(" at line ") == std::string::npos) std::abort();
  if (catalog.ok()) {
    // Whatever was read derives offered models without trouble.
    auto offered = murmex::models::offered_models_of(*catalog);
    for (const auto& model : offered) (void)murmex::models::offered_model_info(model);
  }
  auto spec = murmex::models::parse_bundled_model_spec(text);
  if (!spec.ok() && spec.error().find(" at line ") == std::string::npos) std::abort();
  return 0;
}
