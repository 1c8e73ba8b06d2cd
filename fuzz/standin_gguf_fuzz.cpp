// Feeds arbitrary bytes to the stand-in speech library's GGUF header reader
// and to the script reader behind it, as a model load does.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/transcribe/standin/gguf.h"
#include "platform/transcribe/standin/script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace transcribe_standin;
  std::string error;
  auto file = parse_gguf(std::span<const std::uint8_t>(data, size), error);
  if (!file) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  if (file->version != 2 && file->version != 3) __builtin_trap();
  if (file->metadata.size() > kMaxGgufKeyValues) __builtin_trap();
  for (const auto& [key, value] : file->metadata) {
    // A scalar holds exactly one element, of the kind its type says.
    if (!value.is_array && value.size() != 1) __builtin_trap();
    if (value.size() > kMaxGgufArrayElements) __builtin_trap();
    if (value.is_string() != !value.strings.empty() && value.size() > 0) __builtin_trap();
    if (key.size() > kMaxGgufStringBytes) __builtin_trap();
  }
  std::string script_error;
  auto script = read_script(*file, script_error);
  if (!script && script_error.empty()) __builtin_trap();
  return 0;
}
