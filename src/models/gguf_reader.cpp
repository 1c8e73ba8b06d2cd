#include "models/gguf_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>

#include "common/unicode.h"
#include "common/utf8_path.h"
#include "platform/files.h"

namespace murmex::models {
namespace {

enum Type : std::uint32_t {
  kUint8 = 0,
  kInt8 = 1,
  kUint16 = 2,
  kInt16 = 3,
  kUint32 = 4,
  kInt32 = 5,
  kFloat32 = 6,
  kBool = 7,
  kString = 8,
  kArray = 9,
  kUint64 = 10,
  kInt64 = 11,
  kFloat64 = 12,
};

constexpr std::uint64_t kMaxKeyValues = 1'000'000;
constexpr std::uint64_t kMaxString = 64ull * 1024 * 1024;
constexpr std::uint64_t kMaxArray = 16ull * 1024 * 1024;
constexpr std::uint64_t kMaxKeptArray = 4096;
constexpr std::size_t kKeptReserve = 1024;

constexpr std::array<std::string_view, 7> kKeptKeys = {
    "general.name",        "general.architecture",     "stt.variant",
    "general.languages",   "stt.capability.streaming", "stt.capability.translate",
    "stt.capability.lang_detect"};

// Width of a fixed-width type; 0 for STRING and ARRAY.
std::uint64_t width_of(std::uint32_t type) {
  switch (type) {
    case kUint8: case kInt8: case kBool: return 1;
    case kUint16: case kInt16: return 2;
    case kUint32: case kInt32: case kFloat32: return 4;
    case kUint64: case kInt64: case kFloat64: return 8;
    default: return 0;
  }
}

struct Value {
  std::uint32_t type = 0;
  std::uint64_t bits = 0;  // the raw little-endian bits of a fixed-width value
  std::string text;        // STRING
  std::vector<Value> elements;  // ARRAY
};

// How a parse stopped early.
struct Stop {
  bool need_more = false;
  std::uint64_t needed_end = 0;
  std::string failure;
};

class Parser {
 public:
  explicit Parser(std::string_view data) : data_(data) {}

  // Fills `kept` from the window; false with `stop` set when it could not.
  bool run(std::map<std::string, Value, std::less<>>& kept) {
    if (!need(0, 4)) return false;
    if (data_.substr(0, 4) != "GGUF") return fail("");
    pos_ = 4;
    std::uint64_t version = 0;
    if (!read_uint(4, version)) return false;
    if (version != 2 && version != 3) return fail("");
    if (!need(pos_, 8)) return false;  // tensor count, not read
    pos_ += 8;
    std::uint64_t count = 0;
    if (!read_uint(8, count)) return false;
    if (count > kMaxKeyValues) return fail("");
    for (std::uint64_t i = 0; i < count && kept.size() < kKeptKeys.size(); ++i) {
      std::string_view key;
      if (!read_string_bytes(key)) return false;
      std::uint64_t type = 0;
      if (!read_uint(4, type)) return false;
      const bool keep = std::find(kKeptKeys.begin(), kKeptKeys.end(), key) != kKeptKeys.end();
      if (keep) {
        Value value;
        if (!read_value(static_cast<std::uint32_t>(type), value)) return false;
        kept.insert_or_assign(std::string(key), std::move(value));
      } else if (!skip_value(static_cast<std::uint32_t>(type))) {
        return false;
      }
    }
    return true;
  }

  const Stop& stop() const { return stop_; }

 private:
  bool fail(std::string text) {
    stop_ = Stop{false, 0, std::move(text)};
    return false;
  }
  // Whether `length` bytes from `at` are in the window; records what was needed.
  bool need(std::uint64_t at, std::uint64_t length) {
    if (length > UINT64_MAX - at) return fail("length overflow");
    if (at + length > data_.size()) {
      stop_ = Stop{true, at + length, {}};
      return false;
    }
    return true;
  }
  bool advance(std::uint64_t length) {
    if (!need(pos_, length)) return false;
    pos_ += length;
    return true;
  }
  bool read_uint(std::uint64_t width, std::uint64_t& out) {
    if (!need(pos_, width)) return false;
    out = 0;
    for (std::uint64_t i = 0; i < width; ++i) {
      out |= static_cast<std::uint64_t>(static_cast<unsigned char>(data_[pos_ + i])) << (8 * i);
    }
    pos_ += width;
    return true;
  }
  bool read_string_length(std::uint64_t& length) {
    if (!read_uint(8, length)) return false;
    if (length > kMaxString) return fail("string length too large");
    return true;
  }
  bool read_string_bytes(std::string_view& out) {
    std::uint64_t length = 0;
    if (!read_string_length(length)) return false;
    if (!need(pos_, length)) return false;
    out = data_.substr(pos_, length);
    pos_ += length;
    return true;
  }

  bool skip_value(std::uint32_t type) {
    if (type > kFloat64) return fail("unknown value type");
    if (type == kString) {
      std::uint64_t length = 0;
      return read_string_length(length) && advance(length);
    }
    if (type != kArray) return advance(width_of(type));
    std::uint64_t element_type = 0;
    if (!read_uint(4, element_type)) return false;
    if (element_type == kArray) return fail("nested arrays are not allowed");
    if (element_type > kFloat64) return fail("unknown array element type");
    std::uint64_t count = 0;
    if (!read_uint(8, count)) return false;
    if (count > kMaxArray) return fail("array length too large");
    if (element_type == kString) {
      for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t length = 0;
        if (!read_string_length(length) || !advance(length)) return false;
      }
      return true;
    }
    const std::uint64_t width = width_of(static_cast<std::uint32_t>(element_type));
    if (count != 0 && width > UINT64_MAX / count) return fail("length overflow");
    return advance(count * width);
  }

  bool read_value(std::uint32_t type, Value& out) {
    out.type = type;
    if (type > kFloat64) return fail("unknown value type");
    if (type == kString) {
      std::string_view bytes;
      if (!read_string_bytes(bytes)) return false;
      out.text = unicode::decode_utf8_lossy(bytes);
      return true;
    }
    if (type != kArray) return read_uint(width_of(type), out.bits);
    std::uint64_t element_type = 0;
    if (!read_uint(4, element_type)) return false;
    if (element_type == kArray) return fail("nested arrays are not allowed");
    std::uint64_t count = 0;
    if (!read_uint(8, count)) return false;
    if (count > kMaxArray) return fail("array length too large");
    if (count > kMaxKeptArray) return fail("stored array length too large");
    out.bits = element_type;
    out.elements.reserve(std::min<std::uint64_t>(count, kKeptReserve));
    for (std::uint64_t i = 0; i < count; ++i) {
      Value element;
      if (!read_value(static_cast<std::uint32_t>(element_type), element)) return false;
      out.elements.push_back(std::move(element));
    }
    return true;
  }

  std::string_view data_;
  std::uint64_t pos_ = 0;
  Stop stop_;
};

const Value* find(const std::map<std::string, Value, std::less<>>& kept, std::string_view key) {
  auto it = kept.find(key);
  return it == kept.end() ? nullptr : &it->second;
}

std::optional<std::string> text_of(const Value* v) {
  if (v == nullptr || v->type != kString) return std::nullopt;
  return v->text;
}

std::optional<bool> capability_of(const Value* v) {
  if (v == nullptr) return std::nullopt;
  switch (v->type) {
    case kBool: return (v->bits & 0xFF) != 0;
    case kUint8: case kInt8: case kUint32: case kInt32: return v->bits != 0;
    default: return std::nullopt;
  }
}

GgufMetadata fill(const std::map<std::string, Value, std::less<>>& kept) {
  GgufMetadata m;
  m.architecture = text_of(find(kept, "general.architecture"));
  if (m.architecture) {
    m.architecture_supported =
        std::find(kSttArchitectures.begin(), kSttArchitectures.end(), *m.architecture) != kSttArchitectures.end();
  }
  m.name = text_of(find(kept, "general.name"));
  m.variant = text_of(find(kept, "stt.variant"));
  if (const Value* languages = find(kept, "general.languages"); languages != nullptr && languages->type == kArray) {
    std::vector<std::string> list;
    bool all_text = true;
    for (const auto& element : languages->elements) {
      if (element.type != kString) {
        all_text = false;
        break;
      }
      list.push_back(element.text);
    }
    if (all_text) m.languages = std::move(list);
  }
  m.streaming = capability_of(find(kept, "stt.capability.streaming"));
  m.translate = capability_of(find(kept, "stt.capability.translate"));
  m.lang_detect = capability_of(find(kept, "stt.capability.lang_detect"));
  return m;
}

}  // namespace

GgufWindowParse parse_gguf_window(std::string_view window) {
  std::map<std::string, Value, std::less<>> kept;
  Parser parser(window);
  GgufWindowParse result;
  if (parser.run(kept)) {
    result.outcome = GgufWindowParse::Outcome::Complete;
    result.metadata = fill(kept);
    return result;
  }
  const Stop& stop = parser.stop();
  if (stop.need_more) {
    result.outcome = GgufWindowParse::Outcome::NeedMore;
    result.needed_end = stop.needed_end;
  } else {
    result.outcome = GgufWindowParse::Outcome::Failed;
    result.failure = stop.failure;
  }
  return result;
}

GgufMetadata read_gguf_metadata_from(const GgufSource& source) {
  std::size_t window = kGgufFirstWindow;
  while (true) {
    auto bytes = source(window);
    if (!bytes) return {};
    auto parsed = parse_gguf_window(*bytes);
    if (parsed.outcome == GgufWindowParse::Outcome::Complete) return std::move(parsed.metadata);
    if (parsed.outcome == GgufWindowParse::Outcome::Failed || bytes->size() < window) return {};
    const std::uint64_t grown = std::min<std::uint64_t>(
        std::max<std::uint64_t>(static_cast<std::uint64_t>(window) * 2, parsed.needed_end), kGgufLargestWindow);
    if (grown <= window) return {};
    window = static_cast<std::size_t>(grown);
  }
}

GgufMetadata read_gguf_metadata(const std::filesystem::path& path) {
  return read_gguf_metadata_from([&path](std::size_t limit) -> Result<std::string> {
    // Only the header is read, so any size is accepted; what sits in the
    // models folder under a model's name may be a pipe or a device, which is
    // refused instead of waited on.
    auto opened = platform::open_outside_file(path, std::numeric_limits<std::uint64_t>::max());
    if (!opened) return make_error("cannot open {}: {}", utf8_path(path), opened.error().message);
    std::FILE* file = opened->stream.get();
    std::string bytes(limit, '\0');
    // fread repeats reads the system interrupts; it stops short only at the end or on an error.
    const std::size_t n = std::fread(bytes.data(), 1, limit, file);
    if (std::ferror(file) != 0) return make_error("cannot read {}", utf8_path(path));
    bytes.resize(n);
    return bytes;
  });
}

}  // namespace murmex::models
