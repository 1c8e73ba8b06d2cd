#include "common/json_value.h"

#include <cassert>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "common/unicode.h"

namespace murmex::json {

using Json = nlohmann::json;

// --- bounded parsing -------------------------------------------------------

namespace {

// Builds the value as nlohmann's own parser does, and stops at the first
// container that would be nested deeper than kMaxDepth. nlohmann parses
// without recursion, so the depth is the only thing to bound.
class BoundedBuilder {
 public:
  explicit BoundedBuilder(Json& root) : dom_(root, /*allow_exceptions=*/false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) { return dom_.number_float(v, s); }
  bool string(Json::string_t& v) { return dom_.string(v); }
  bool binary(Json::binary_t& v) { return dom_.binary(v); }
  bool key(Json::string_t& v) { return dom_.key(v); }
  bool start_object(std::size_t n) { return deeper() && dom_.start_object(n); }
  bool start_array(std::size_t n) { return deeper() && dom_.start_array(n); }
  bool end_object() { return --depth_, dom_.end_object(); }
  bool end_array() { return --depth_, dom_.end_array(); }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& last_token, const Exception& ex) {
    error_ = ex.what();
    return dom_.parse_error(position, last_token, ex);
  }

  const std::string& error() const { return error_; }

 private:
  bool deeper() {
    if (++depth_ <= kMaxDepth) return true;
    error_ = fmt::format("containers nested deeper than {} levels", kMaxDepth);
    return false;
  }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  std::size_t depth_ = 0;
  std::string error_;
};

}  // namespace

Result<Json> parse_text(std::string_view text) {
  // nlohmann's reader takes a NUL byte for the end of the input and would
  // accept whatever follows it ("123" NUL "00" reads as 123). A NUL is never
  // JSON outside a string and must be escaped inside one, so any NUL refuses
  // the text, as the text reader refuses it.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos)
    return make_error("NUL byte at byte {} of JSON text", nul + 1);
  // nlohmann passes over a leading byte-order mark; the text reader refuses it
  // and so does every reader of outside JSON but the model files' own.
  if (text.starts_with("\xEF\xBB\xBF")) return Error{"byte-order mark before JSON text"};
  Json value;
  BoundedBuilder builder(value);
  if (!Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, /*strict=*/true))
    return Error{builder.error().empty() ? std::string("unreadable JSON") : builder.error()};
  return value;
}

// --- writing a parsed value ---------------------------------------------------------

namespace {

void write_scalar(Sink& sink, const Json& v) {
  switch (v.type()) {
    case Json::value_t::boolean: sink.boolean(v.get<bool>()); break;
    case Json::value_t::number_integer: sink.integer(v.get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: sink.unsigned_integer(v.get<std::uint64_t>()); break;
    case Json::value_t::number_float: sink.number(v.get<double>()); break;
    case Json::value_t::string: {
      const auto& text = v.get_ref<const std::string&>();
      if (unicode::is_valid_utf8(text)) sink.string(text);
      else sink.string(unicode::decode_utf8_lossy(text));
      break;
    }
    default: sink.null(); break;
  }
}

}  // namespace

void write_value(Sink& sink, const Json& value) {
  struct Level {
    const Json* container;
    Json::const_iterator next;
  };
  std::vector<Level> levels;
  const Json* at = &value;
  while (true) {
    if (at->is_object()) {
      sink.begin_object();
      levels.push_back({at, at->begin()});
    } else if (at->is_array()) {
      sink.begin_array();
      levels.push_back({at, at->begin()});
    } else {
      write_scalar(sink, *at);
    }
    // The next value to write, closing the containers that are done.
    at = nullptr;
    while (!levels.empty() && !at) {
      Level& level = levels.back();
      if (level.next == level.container->end()) {
        if (level.container->is_object()) sink.end_object();
        else sink.end_array();
        levels.pop_back();
        continue;
      }
      if (level.container->is_object()) sink.key(level.next.key());
      at = &*level.next;
      ++level.next;
    }
    if (!at) return;
  }
}

std::string write_text(const Json& value, int indent) {
  std::string out;
  TextSink sink(out, indent);
  write_value(sink, value);
  return out;
}

// --- reading a parsed value -----------------------------------------------------

struct ValueSource::State {
  struct Level {
    const Json* container;
    Json::const_iterator member;  // objects
    std::size_t index = 0;        // arrays
  };
  const Json* current;  // the value at hand; null between members
  std::vector<Level> levels;
};

ValueSource::ValueSource(const Json& value) : state_(std::make_unique<State>(State{&value, {}})) {}
ValueSource::~ValueSource() = default;

Result<Kind> ValueSource::peek() {
  const Json* v = state_->current;
  assert(v);
  switch (v->type()) {
    case Json::value_t::null: return Kind::Null;
    case Json::value_t::boolean: return Kind::Boolean;
    case Json::value_t::number_unsigned: return Kind::Unsigned;
    case Json::value_t::number_integer: return v->get<std::int64_t>() < 0 ? Kind::Negative : Kind::Unsigned;
    case Json::value_t::number_float: return Kind::Float;
    case Json::value_t::string: return Kind::String;
    case Json::value_t::array: return Kind::Array;
    case Json::value_t::object: return Kind::Object;
    case Json::value_t::binary:
    case Json::value_t::discarded: break;
  }
  return make_error("invalid type: {}, expected a JSON value", v->type_name());
}

Status ValueSource::take(Scalar& out) {
  auto kind = peek();
  if (!kind) return std::move(kind).take_error();
  const Json& v = *state_->current;
  out.kind = *kind;
  switch (*kind) {
    case Kind::Boolean: out.boolean = v.get<bool>(); break;
    case Kind::Unsigned:
      out.unsigned_value = v.is_number_unsigned() ? v.get<std::uint64_t>() : static_cast<std::uint64_t>(v.get<std::int64_t>());
      break;
    case Kind::Negative: out.negative_value = v.get<std::int64_t>(); break;
    case Kind::Float: out.float_value = v.get<double>(); break;
    case Kind::String: out.string = v.get_ref<const std::string&>(); break;
    case Kind::Null: break;
    case Kind::Array:
    case Kind::Object: assert(false && "take() on a container"); break;
  }
  state_->current = nullptr;
  return {};
}

Status ValueSource::enter_object() {
  assert(state_->current && state_->current->is_object());
  state_->levels.push_back({state_->current, state_->current->begin()});
  state_->current = nullptr;
  return {};
}

Result<Source::Next> ValueSource::next_member(std::string& key) {
  auto& level = state_->levels.back();
  if (level.member == level.container->end()) {
    state_->levels.pop_back();
    return Next::End;
  }
  key = level.member.key();
  state_->current = &level.member.value();
  ++level.member;
  return Next::Item;
}

Status ValueSource::enter_array() {
  assert(state_->current && state_->current->is_array());
  state_->levels.push_back({state_->current, {}, 0});
  state_->current = nullptr;
  return {};
}

Result<Source::Next> ValueSource::next_element() {
  auto& level = state_->levels.back();
  if (level.index == level.container->size()) {
    state_->levels.pop_back();
    return Next::End;
  }
  state_->current = &(*level.container)[level.index++];
  return Next::Item;
}

Status ValueSource::skip() {
  state_->current = nullptr;
  return {};
}

std::optional<std::size_t> ValueSource::size_hint() const {
  const Json* v = state_->current;
  if (!v || !v->is_structured()) return std::nullopt;
  return v->size();
}

// --- building a parsed value ------------------------------------------------------

struct ValueSink::State {
  Json root;
  bool has_root = false;
  std::vector<Json*> levels;
  std::string key;

  // Puts `v` where the next value goes and returns where it went.
  Json* put(Json v) {
    if (levels.empty()) {
      assert(!has_root);
      has_root = true;
      root = std::move(v);
      return &root;
    }
    Json& parent = *levels.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    Json& slot = parent[key];
    slot = std::move(v);
    return &slot;
  }
};

ValueSink::ValueSink() : state_(std::make_unique<State>()) {}
ValueSink::~ValueSink() = default;

void ValueSink::null() { state_->put(Json(nullptr)); }
void ValueSink::boolean(bool value) { state_->put(Json(value)); }
void ValueSink::integer(std::int64_t value) {
  state_->put(value < 0 ? Json(value) : Json(static_cast<std::uint64_t>(value)));
}
void ValueSink::unsigned_integer(std::uint64_t value) { state_->put(Json(value)); }
void ValueSink::number(double value) { state_->put(std::isfinite(value) ? Json(value) : Json(nullptr)); }
void ValueSink::number(float value) { number(static_cast<double>(value)); }
void ValueSink::string(std::string_view value) { state_->put(Json(std::string(value))); }
void ValueSink::begin_object() { state_->levels.push_back(state_->put(Json::object())); }
void ValueSink::key(std::string_view name) { state_->key.assign(name); }
void ValueSink::end_object() { state_->levels.pop_back(); }
void ValueSink::begin_array() { state_->levels.push_back(state_->put(Json::array())); }
void ValueSink::end_array() { state_->levels.pop_back(); }

void ValueSink::take(Json& out) {
  out = std::move(state_->root);
  *state_ = State{};
}

}  // namespace murmex::json
