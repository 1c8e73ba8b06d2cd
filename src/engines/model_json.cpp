#include "engines/model_json.h"

#include <nlohmann/json.hpp>

#include "common/unicode.h"

namespace murmex::engines {
namespace {

// The parser's message can quote a long stretch of the file ("last read: ...");
// error texts stay short.
constexpr std::size_t kMaxErrorBytes = 240;

// nlohmann's SAX interface over a JsonVisitor, with the skipping of containers
// the visitor declined.
class SaxAdapter {
 public:
  using Json = nlohmann::json;

  explicit SaxAdapter(JsonVisitor& visitor) : visitor_(visitor) {}

  bool null() { return scalar({}); }
  bool boolean(bool value) {
    JsonScalar s;
    s.kind = JsonScalar::Kind::Boolean;
    s.boolean = value;
    return scalar(s);
  }
  bool number_integer(Json::number_integer_t value) {
    JsonScalar s;
    s.kind = JsonScalar::Kind::Signed;
    s.signed_value = value;
    return scalar(s);
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    JsonScalar s;
    s.kind = JsonScalar::Kind::Unsigned;
    s.unsigned_value = value;
    return scalar(s);
  }
  bool number_float(Json::number_float_t value, const Json::string_t&) {
    JsonScalar s;
    s.kind = JsonScalar::Kind::Float;
    s.float_value = value;
    return scalar(s);
  }
  bool string(Json::string_t& value) {
    JsonScalar s;
    s.kind = JsonScalar::Kind::String;
    s.string = value;
    return scalar(s);
  }
  bool binary(Json::binary_t&) { return true; }  // never produced by the JSON text parser

  bool start_object(std::size_t) {
    if (skipped_ > 0 || !visitor_.begin_object()) ++skipped_;
    return true;
  }
  bool key(Json::string_t& name) {
    if (skipped_ == 0) visitor_.key(name);
    return true;
  }
  bool end_object() {
    if (skipped_ > 0) --skipped_;
    else visitor_.end_object();
    return true;
  }
  bool start_array(std::size_t) {
    if (skipped_ > 0 || !visitor_.begin_array()) ++skipped_;
    return true;
  }
  bool end_array() {
    if (skipped_ > 0) --skipped_;
    else visitor_.end_array();
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    error_ = error.what();
    return false;
  }

  std::optional<std::string> take_error() { return std::move(error_); }

 private:
  bool scalar(const JsonScalar& value) {
    if (skipped_ == 0) visitor_.scalar(value);
    return true;
  }

  JsonVisitor& visitor_;
  std::uint64_t skipped_ = 0;
  std::optional<std::string> error_;
};

// "[json.exception.parse_error.101] parse error at line 1, column 4: ..." without
// the bracketed prefix, cut to a readable length and made valid UTF-8.
std::string error_text(std::string message) {
  if (!message.empty() && message.front() == '[') {
    const std::size_t close = message.find("] ");
    if (close != std::string::npos) message.erase(0, close + 2);
  }
  if (message.size() > kMaxErrorBytes) {
    message.resize(kMaxErrorBytes);
    message += "...";
  }
  return unicode::decode_utf8_lossy(message);
}

}  // namespace

std::optional<std::string> walk_json(std::string_view text, JsonVisitor& visitor) {
  SaxAdapter adapter(visitor);
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &adapter, nlohmann::json::input_format_t::json,
                                   /*strict=*/true);
  } catch (const nlohmann::json::exception& e) {
    // The SAX parser reports through parse_error; anything thrown is a fault of
    // the same kind.
    return error_text(e.what());
  }
  if (ok) return std::nullopt;
  std::optional<std::string> error = adapter.take_error();
  return error_text(error.value_or("parse error"));
}

}  // namespace murmex::engines
