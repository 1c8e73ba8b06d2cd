// Writes GGUF files (version 3, metadata only, no tensors) for tests: the
// scripted models of the stand-in speech library and other model headers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmex::test_support {

class GgufWriter {
 public:
  explicit GgufWriter(std::uint32_t version = 3) : version_(version) {}

  // Each setter replaces an earlier value of the same key; keys keep the
  // order of their first setting.
  GgufWriter& set_string(std::string_view key, std::string_view value);
  GgufWriter& set_bool(std::string_view key, bool value);
  GgufWriter& set_u32(std::string_view key, std::uint32_t value);
  GgufWriter& set_i32(std::string_view key, std::int32_t value);
  GgufWriter& set_u64(std::string_view key, std::uint64_t value);
  GgufWriter& set_f32(std::string_view key, float value);
  GgufWriter& set_strings(std::string_view key, const std::vector<std::string>& values);
  GgufWriter& set_u32s(std::string_view key, const std::vector<std::uint32_t>& values);
  GgufWriter& set_i32s(std::string_view key, const std::vector<std::int32_t>& values);
  GgufWriter& set_i64s(std::string_view key, const std::vector<std::int64_t>& values);
  GgufWriter& set_f32s(std::string_view key, const std::vector<float>& values);
  // A value written as given: the type number and its encoded bytes.
  GgufWriter& set_raw(std::string_view key, std::uint32_t type, std::string encoded);
  // A further pair as given, even under a key already set (for readers that
  // must cope with repeated keys).
  GgufWriter& append_raw(std::string_view key, std::uint32_t type, std::string encoded);
  // The pair count the header declares, instead of the true one.
  GgufWriter& declare_count(std::uint64_t count);

  std::string bytes() const;
  void write(const std::filesystem::path& path) const;

 private:
  struct Entry {
    std::string key;
    std::uint32_t type;
    std::string encoded;
  };
  std::uint32_t version_;
  std::optional<std::uint64_t> declared_count_;
  std::vector<Entry> entries_;
};

// Little-endian encodings, for tests that build broken headers by hand.
std::string gguf_u32(std::uint32_t value);
std::string gguf_u64(std::uint64_t value);
std::string gguf_string(std::string_view value);

}  // namespace murmex::test_support
