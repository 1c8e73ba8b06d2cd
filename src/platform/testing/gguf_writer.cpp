#include "platform/testing/gguf_writer.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace murmex::test_support {
namespace {

enum Type : std::uint32_t { U32 = 4, I32 = 5, F32 = 6, Bool = 7, String = 8, Array = 9, U64 = 10, I64 = 11 };

template <typename T>
std::string encode(T value) {
  std::string out(sizeof(T), '\0');
  std::memcpy(out.data(), &value, sizeof(T));
  return out;
}

template <typename T>
std::string encode_array(std::uint32_t element_type, const std::vector<T>& values) {
  std::string out = gguf_u32(element_type) + gguf_u64(values.size());
  for (const auto& v : values) {
    if constexpr (std::is_same_v<T, std::string>) {
      out += gguf_string(v);
    } else {
      out += encode(v);
    }
  }
  return out;
}

}  // namespace

std::string gguf_u32(std::uint32_t value) { return encode(value); }
std::string gguf_u64(std::uint64_t value) { return encode(value); }
std::string gguf_string(std::string_view value) { return gguf_u64(value.size()) + std::string(value); }

GgufWriter& GgufWriter::set_raw(std::string_view key, std::uint32_t type, std::string encoded) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
  if (it != entries_.end()) {
    it->type = type;
    it->encoded = std::move(encoded);
  } else {
    entries_.push_back(Entry{std::string(key), type, std::move(encoded)});
  }
  return *this;
}

GgufWriter& GgufWriter::append_raw(std::string_view key, std::uint32_t type, std::string encoded) {
  entries_.push_back(Entry{std::string(key), type, std::move(encoded)});
  return *this;
}

GgufWriter& GgufWriter::declare_count(std::uint64_t count) {
  declared_count_ = count;
  return *this;
}

GgufWriter& GgufWriter::set_string(std::string_view key, std::string_view value) {
  return set_raw(key, String, gguf_string(value));
}
GgufWriter& GgufWriter::set_bool(std::string_view key, bool value) {
  return set_raw(key, Bool, encode<std::uint8_t>(value ? 1 : 0));
}
GgufWriter& GgufWriter::set_u32(std::string_view key, std::uint32_t value) { return set_raw(key, U32, encode(value)); }
GgufWriter& GgufWriter::set_i32(std::string_view key, std::int32_t value) { return set_raw(key, I32, encode(value)); }
GgufWriter& GgufWriter::set_u64(std::string_view key, std::uint64_t value) { return set_raw(key, U64, encode(value)); }
GgufWriter& GgufWriter::set_f32(std::string_view key, float value) { return set_raw(key, F32, encode(value)); }
GgufWriter& GgufWriter::set_strings(std::string_view key, const std::vector<std::string>& values) {
  return set_raw(key, Array, encode_array(String, values));
}
GgufWriter& GgufWriter::set_u32s(std::string_view key, const std::vector<std::uint32_t>& values) {
  return set_raw(key, Array, encode_array(U32, values));
}
GgufWriter& GgufWriter::set_i32s(std::string_view key, const std::vector<std::int32_t>& values) {
  return set_raw(key, Array, encode_array(I32, values));
}
GgufWriter& GgufWriter::set_i64s(std::string_view key, const std::vector<std::int64_t>& values) {
  return set_raw(key, Array, encode_array(I64, values));
}
GgufWriter& GgufWriter::set_f32s(std::string_view key, const std::vector<float>& values) {
  return set_raw(key, Array, encode_array(F32, values));
}

std::string GgufWriter::bytes() const {
  std::string out = "GGUF" + gguf_u32(version_) + gguf_u64(0) + gguf_u64(declared_count_.value_or(entries_.size()));
  for (const auto& e : entries_) out += gguf_string(e.key) + gguf_u32(e.type) + e.encoded;
  return out;
}

void GgufWriter::write(const std::filesystem::path& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string data = bytes();
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace murmex::test_support
