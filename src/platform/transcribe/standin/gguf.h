// The stand-in library's reader of GGUF model headers: version 2 or 3, the
// metadata key-value pairs, nothing of the tensors. Bounded: it reads from a
// buffer of at most kMaxGgufHeaderBytes and never trusts a length or count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace transcribe_standin {

enum class GgufType : std::uint32_t {
  U8 = 0, I8 = 1, U16 = 2, I16 = 3, U32 = 4, I32 = 5, F32 = 6, Bool = 7,
  String = 8, Array = 9, U64 = 10, I64 = 11, F64 = 12,
};

inline constexpr std::size_t kMaxGgufHeaderBytes = std::size_t{4} << 20;
inline constexpr std::uint64_t kMaxGgufKeyValues = 65536;
inline constexpr std::uint64_t kMaxGgufStringBytes = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kMaxGgufArrayElements = std::uint64_t{1} << 20;

// One metadata value. A scalar is held as a one-element list; `is_array` tells
// them apart. Integers (bool included) are held as int64 (unsigned 64-bit
// values above INT64_MAX keep their bit pattern), floats as double.
struct GgufValue {
  GgufType type = GgufType::U8;  // element type for arrays
  bool is_array = false;
  std::vector<std::int64_t> integers;
  std::vector<double> floats;
  std::vector<std::string> strings;

  bool is_integer() const;
  bool is_float() const { return type == GgufType::F32 || type == GgufType::F64; }
  bool is_string() const { return type == GgufType::String; }
  std::size_t size() const;
};

struct GgufFile {
  std::uint32_t version = 0;
  std::uint64_t tensor_count = 0;
  std::map<std::string, GgufValue> metadata;
};

// The header in `bytes` (the start of a file), or nullopt with `error` set.
// A repeated key is an error, as is an array of arrays.
std::optional<GgufFile> parse_gguf(std::span<const std::uint8_t> bytes, std::string& error);

}  // namespace transcribe_standin
