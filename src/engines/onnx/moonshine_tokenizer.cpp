#include "engines/onnx/moonshine_tokenizer.h"

#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engines/decode/tokens.h"
#include "engines/model_files.h"

namespace murmex::engines {
namespace {

using json::Kind;
using json::Source;

// The scalar at hand, or nothing once a container at hand has been passed over.
Status take_scalar(Source& source, std::optional<json::Scalar>& out) {
  out.reset();
  Result<Kind> kind = source.peek();
  if (!kind) return std::move(kind).take_error();
  if (*kind == Kind::Object || *kind == Kind::Array) return source.skip();
  json::Scalar scalar;
  if (Status s = source.take(scalar); !s) return s;
  out = std::move(scalar);
  return {};
}

// Whether the value at hand is of `kind`; any other value is passed over.
Status is_or_skip(Source& source, Kind wanted, bool& is) {
  Result<Kind> kind = source.peek();
  if (!kind) return std::move(kind).take_error();
  is = *kind == wanted;
  return is ? Status{} : source.skip();
}

std::optional<std::uint32_t> piece_id(const std::optional<json::Scalar>& value) {
  // A larger id would wrap onto another piece's id; "-0" reads as the unsigned zero.
  if (!value || value->kind != Kind::Unsigned || value->unsigned_value > std::numeric_limits<std::uint32_t>::max())
    return std::nullopt;
  return static_cast<std::uint32_t>(value->unsigned_value);
}

// Reads the three places of the document it needs (root."model"."vocab" and
// root."added_tokens"[*]) and passes over the rest, with the rule of a JSON
// object read whole: a repeated key replaces the earlier value, so a later
// "model" or "vocab" starts over.
class TokenizerReader {
 public:
  Status read(Source& source) {
    bool object = false;
    if (Status s = is_or_skip(source, Kind::Object, object); !s || !object) return s;
    return members(source, [&](const std::string& key) {
      if (key == "model") return model(source);
      if (key == "added_tokens") return added_tokens(source);
      return source.skip();
    });
  }

  bool too_many() const { return too_many_; }

  MoonshineTokenizer finish() {
    MoonshineTokenizer out;
    // std::map orders std::string keys by their bytes as unsigned values.
    for (const auto& [name, id] : entries_)
      if (id) out.vocab.insert_or_assign(*id, name);
    out.special_ids = std::move(special_ids_);
    return out;
  }

 private:
  // Calls `member` for each key of the object at hand, with its value next in the source.
  template <typename Member>
  static Status members(Source& source, Member&& member) {
    if (Status s = source.enter_object(); !s) return s;
    std::string key;
    while (true) {
      key.clear();
      Result<Source::Next> next = source.next_member(key);
      if (!next) return std::move(next).take_error();
      if (*next == Source::Next::End) return {};
      if (Status s = member(key); !s) return s;
    }
  }

  Status model(Source& source) {
    entries_.clear();  // also when "model" is no object
    bool object = false;
    if (Status s = is_or_skip(source, Kind::Object, object); !s || !object) return s;
    return members(source, [&](const std::string& key) { return key == "vocab" ? vocab(source) : source.skip(); });
  }

  Status vocab(Source& source) {
    entries_.clear();
    bool object = false;
    if (Status s = is_or_skip(source, Kind::Object, object); !s || !object) return s;
    return members(source, [&](const std::string& key) {
      std::optional<json::Scalar> value;
      if (Status s = take_scalar(source, value); !s) return s;
      set_entry(key, piece_id(value));
      return Status{};
    });
  }

  Status added_tokens(Source& source) {
    special_ids_.clear();  // also when "added_tokens" is no array
    bool array = false;
    if (Status s = is_or_skip(source, Kind::Array, array); !s || !array) return s;
    if (Status s = source.enter_array(); !s) return s;
    while (true) {
      Result<Source::Next> next = source.next_element();
      if (!next) return std::move(next).take_error();
      if (*next == Source::Next::End) return {};
      if (Status s = added_token(source); !s) return s;
    }
  }

  Status added_token(Source& source) {
    bool object = false;
    if (Status s = is_or_skip(source, Kind::Object, object); !s || !object) return s;
    bool special = false;
    std::optional<std::uint32_t> id;
    Status s = members(source, [&](const std::string& key) {
      if (key != "special" && key != "id") return source.skip();
      std::optional<json::Scalar> value;
      if (Status t = take_scalar(source, value); !t) return t;
      if (key == "special") special = value && value->kind == Kind::Boolean && value->boolean;
      else id = piece_id(value);
      return Status{};
    });
    if (s && special && id) special_ids_.push_back(*id);
    return s;
  }

  void set_entry(const std::string& name, std::optional<std::uint32_t> id) {
    // Short members would otherwise let a large file become tens of millions of entries.
    if (entries_.size() > kMaxVocabId && !entries_.contains(name)) {
      too_many_ = true;
      return;
    }
    entries_.insert_or_assign(name, id);
  }

  std::map<std::string, std::optional<std::uint32_t>> entries_;
  std::vector<std::uint32_t> special_ids_;
  bool too_many_ = false;
};

}  // namespace

EngineResult<MoonshineTokenizer> parse_moonshine_tokenizer(std::string_view text) {
  TokenizerReader reader;
  MURMEX_ENGINE_CHECK(read_model_json(text, [&](json::Source& source) { return reader.read(source); }));
  if (reader.too_many()) return EngineError::config("tokenizer.json has more than {} vocabulary entries", kMaxVocabId + 1);
  MoonshineTokenizer tokenizer = reader.finish();
  if (tokenizer.vocab.empty()) return EngineError::config("No vocabulary found in tokenizer.json");
  return tokenizer;
}

EngineResult<MoonshineTokenizer> load_moonshine_tokenizer(const std::filesystem::path& model_dir) {
  const std::filesystem::path path = model_dir / "tokenizer.json";
  MURMEX_ENGINE_CHECK(require_files({path}));
  MURMEX_ENGINE_TRY(const std::string text, read_model_file(path));
  return parse_moonshine_tokenizer(text);
}

}  // namespace murmex::engines
