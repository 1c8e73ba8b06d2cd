#include "platform/transcribe/standin/gguf.h"

#include <cstring>

namespace transcribe_standin {
namespace {

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool read(void* out, std::size_t n) {
    if (n > bytes_.size() - pos_) return fail("the header ends early");
    std::memcpy(out, bytes_.data() + pos_, n);
    pos_ += n;
    return true;
  }
  template <typename T>
  bool number(T& out) {
    // GGUF is little-endian, as is every machine the program runs on.
    return read(&out, sizeof(T));
  }
  bool string(std::string& out) {
    std::uint64_t length = 0;
    if (!number(length)) return false;
    if (length > kMaxGgufStringBytes) return fail("a string is longer than the reader accepts");
    if (length > bytes_.size() - pos_) return fail("the header ends early");
    out.assign(reinterpret_cast<const char*>(bytes_.data() + pos_), static_cast<std::size_t>(length));
    pos_ += static_cast<std::size_t>(length);
    return true;
  }
  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }
  const std::string& error() const { return error_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  std::string error_;
};

bool known_scalar_type(std::uint32_t type) { return type <= 12 && type != static_cast<std::uint32_t>(GgufType::Array); }

bool read_element(Reader& in, GgufType type, GgufValue& value) {
  switch (type) {
    case GgufType::U8: case GgufType::Bool: {
      std::uint8_t v; if (!in.number(v)) return false; value.integers.push_back(v); return true;
    }
    case GgufType::I8: { std::int8_t v; if (!in.number(v)) return false; value.integers.push_back(v); return true; }
    case GgufType::U16: { std::uint16_t v; if (!in.number(v)) return false; value.integers.push_back(v); return true; }
    case GgufType::I16: { std::int16_t v; if (!in.number(v)) return false; value.integers.push_back(v); return true; }
    case GgufType::U32: { std::uint32_t v; if (!in.number(v)) return false; value.integers.push_back(v); return true; }
    case GgufType::I32: { std::int32_t v; if (!in.number(v)) return false; value.integers.push_back(v); return true; }
    case GgufType::U64: {
      std::uint64_t v; if (!in.number(v)) return false;
      value.integers.push_back(static_cast<std::int64_t>(v)); return true;
    }
    case GgufType::I64: { std::int64_t v; if (!in.number(v)) return false; value.integers.push_back(v); return true; }
    case GgufType::F32: { float v; if (!in.number(v)) return false; value.floats.push_back(v); return true; }
    case GgufType::F64: { double v; if (!in.number(v)) return false; value.floats.push_back(v); return true; }
    case GgufType::String: {
      std::string s; if (!in.string(s)) return false; value.strings.push_back(std::move(s)); return true;
    }
    case GgufType::Array: break;
  }
  return in.fail("unknown value type");
}

bool read_value(Reader& in, GgufValue& value) {
  std::uint32_t type = 0;
  if (!in.number(type)) return false;
  if (type == static_cast<std::uint32_t>(GgufType::Array)) {
    std::uint32_t element_type = 0;
    std::uint64_t count = 0;
    if (!in.number(element_type) || !in.number(count)) return false;
    if (element_type == static_cast<std::uint32_t>(GgufType::Array)) {
      return in.fail("arrays inside arrays are not supported");
    }
    if (!known_scalar_type(element_type)) return in.fail("unknown array element type");
    if (count > kMaxGgufArrayElements) return in.fail("an array is longer than the reader accepts");
    value.type = static_cast<GgufType>(element_type);
    value.is_array = true;
    // Every element takes at least one byte of the header, so the count
    // cannot make this loop outrun the buffer.
    for (std::uint64_t i = 0; i < count; ++i) {
      if (!read_element(in, value.type, value)) return false;
    }
    return true;
  }
  if (!known_scalar_type(type)) return in.fail("unknown value type");
  value.type = static_cast<GgufType>(type);
  return read_element(in, value.type, value);
}

}  // namespace

bool GgufValue::is_integer() const {
  switch (type) {
    case GgufType::U8: case GgufType::I8: case GgufType::U16: case GgufType::I16: case GgufType::U32:
    case GgufType::I32: case GgufType::Bool: case GgufType::U64: case GgufType::I64:
      return true;
    default:
      return false;
  }
}

std::size_t GgufValue::size() const { return integers.size() + floats.size() + strings.size(); }

std::optional<GgufFile> parse_gguf(std::span<const std::uint8_t> bytes, std::string& error) {
  if (bytes.size() > kMaxGgufHeaderBytes) bytes = bytes.first(kMaxGgufHeaderBytes);
  Reader in(bytes);
  GgufFile file;
  char magic[4];
  std::uint64_t count = 0;
  if (!in.read(magic, 4) || std::memcmp(magic, "GGUF", 4) != 0) {
    error = "not a GGUF file";
    return std::nullopt;
  }
  if (!in.number(file.version) || !in.number(file.tensor_count) || !in.number(count)) {
    error = in.error();
    return std::nullopt;
  }
  if (file.version != 2 && file.version != 3) {
    error = "unsupported GGUF version " + std::to_string(file.version);
    return std::nullopt;
  }
  if (count > kMaxGgufKeyValues) {
    error = "too many metadata entries";
    return std::nullopt;
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    std::string key;
    GgufValue value;
    if (!in.string(key) || !read_value(in, value)) {
      error = in.error();
      return std::nullopt;
    }
    if (!file.metadata.emplace(std::move(key), std::move(value)).second) {
      error = "a metadata key is repeated";
      return std::nullopt;
    }
  }
  return file;
}

}  // namespace transcribe_standin
