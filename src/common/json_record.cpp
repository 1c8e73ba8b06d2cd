#include "common/json_record.h"

#include <cassert>
#include <cmath>
#include <limits>

#include <fmt/core.h>

namespace murmex::json {
namespace {

std::size_t find_field(const RecordSpec& spec, std::string_view key) {
  for (std::size_t i = 0; i < spec.fields.size(); ++i) {
    if (spec.fields[i].key == key) return i;
  }
  return spec.fields.size();
}

std::vector<std::string_view> keys_of(const RecordSpec& spec) {
  std::vector<std::string_view> keys;
  keys.reserve(spec.fields.size());
  for (const auto& field : spec.fields) keys.push_back(field.key);
  return keys;
}

void fill_missing(const FieldSpec& field, void* record, const Context& context) {
  if (field.missing.kind == Missing::Kind::Fill) field.missing.fill(record, context);
}

bool read_object_form(Reader& reader, const RecordSpec& spec, void* record) {
  if (!reader.enter_object()) return false;
  const std::size_t count = spec.fields.size();
  std::vector<bool> seen(count, false);
  std::string key;
  while (true) {
    bool more = false;
    if (!reader.next_member(key, more)) return false;
    if (!more) break;
    const std::size_t index = find_field(spec, key);
    if (index == count) {
      if (spec.unknown_keys == UnknownKeys::Refuse) return reader.unknown_field(key, keys_of(spec));
      if (!reader.skip()) return false;
      continue;
    }
    if (seen[index]) return reader.duplicate_field(key);
    seen[index] = true;
    const FieldSpec& field = spec.fields[index];
    if (!field.read(reader, record)) return reader.in_field(field.key);
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (!seen[i] && spec.fields[i].missing.kind == Missing::Kind::Required)
      return reader.missing_field(spec.fields[i].key);
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (!seen[i]) fill_missing(spec.fields[i], record, reader.context());
  }
  return true;
}

bool read_array_form(Reader& reader, const RecordSpec& spec, void* record) {
  if (!reader.enter_array()) return false;
  const std::size_t count = spec.fields.size();
  bool ended = false;
  for (std::size_t i = 0; i < count; ++i) {
    const FieldSpec& field = spec.fields[i];
    bool more = false;
    if (!ended) {
      if (!reader.next_element(more)) return false;
      ended = !more;
    }
    if (more) {
      if (!field.read(reader, record)) return reader.in_field(field.key);
      continue;
    }
    switch (field.missing.kind) {
      case Missing::Kind::Required:
      case Missing::Kind::KeepInObjectOnly:
        return reader.invalid_length(i, fmt::format("struct {} with {} elements", spec.name, count));
      case Missing::Kind::Fill: field.missing.fill(record, reader.context()); break;
      case Missing::Kind::Keep: break;
    }
  }
  if (ended) return true;
  // Count what is left over, so the error can say how long the array was.
  std::size_t length = count;
  while (true) {
    bool more = false;
    if (!reader.next_element(more)) return false;
    if (!more) break;
    ++length;
    if (!reader.skip()) return false;
  }
  if (length > count) return reader.invalid_length(length, "fewer elements in array");
  return true;
}

// Integers of every codec, as read: the value, or a failure already recorded.
bool read_integer_scalar(Reader& reader, std::string_view type_name, Scalar& value) {
  Kind kind;
  if (!reader.peek(kind)) return false;
  if (kind != Kind::Unsigned && kind != Kind::Negative) return reader.invalid_type(type_name);
  return reader.take(value);
}

template <typename Int>
bool read_integer(Reader& reader, std::string_view type_name, Int& out) {
  Scalar value;
  if (!read_integer_scalar(reader, type_name, value)) return false;
  if (value.kind == Kind::Unsigned) {
    if (value.unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))
      return reader.invalid_value(value, type_name);
    out = static_cast<Int>(value.unsigned_value);
    return true;
  }
  if constexpr (std::is_unsigned_v<Int>) {
    return reader.invalid_value(value, type_name);
  } else {
    if (value.negative_value < std::numeric_limits<Int>::min()) return reader.invalid_value(value, type_name);
    out = static_cast<Int>(value.negative_value);
    return true;
  }
}

bool read_number(Reader& reader, std::string_view type_name, double& out) {
  Kind kind;
  if (!reader.peek(kind)) return false;
  if (kind != Kind::Unsigned && kind != Kind::Negative && kind != Kind::Float) return reader.invalid_type(type_name);
  Scalar value;
  if (!reader.take(value)) return false;
  switch (value.kind) {
    case Kind::Unsigned: out = static_cast<double>(value.unsigned_value); break;
    case Kind::Negative: out = static_cast<double>(value.negative_value); break;
    default: out = value.float_value; break;
  }
  return true;
}

bool take_expected(Reader& reader, Kind expected, std::string_view expected_text, Scalar& value) {
  Kind kind;
  if (!reader.peek(kind)) return false;
  if (kind != expected) return reader.invalid_type(expected_text);
  return reader.take(value);
}

}  // namespace

bool read_record(Reader& reader, const RecordSpec& spec, void* record) {
  Kind kind;
  if (!reader.peek(kind)) return false;
  if (kind == Kind::Object) return read_object_form(reader, spec, record);
  if (kind == Kind::Array && spec.forms == Forms::ObjectOrArray) return read_array_form(reader, spec, record);
  return reader.invalid_type(fmt::format("struct {}", spec.name));
}

TypeId table_type_id(std::string_view name) {
  // A table names its type once; the number only has to be fixed.
  return TypeId{std::string(name), type_hash(name, "json field table")};
}

NamedTypeDefinition describe_record(const RecordSpec& spec, TypeRegistry& types) {
  NamedTypeDefinition record = record_type(std::string(spec.name), std::string(spec.doc), {});
  for (const FieldSpec& field : spec.fields) {
    // A member without a description is a mistake of the table; the pages
    // then see a field that no value fits.
    assert(field.type && "a record on the bridge holds a member with no type description");
    TypeDescription type = field.type ? field.type(types) : TypeDescription::one_of({});
    const bool may_be_absent = field.missing.kind == Missing::Kind::Keep || field.missing.kind == Missing::Kind::Fill;
    std::move(record).field(std::string(field.key), std::move(type), std::string(field.doc), may_be_absent);
  }
  return record;
}

TypeDescription describe_named_type(TypeRegistry& types, std::string_view name,
                                    NamedTypeDefinition (*define)(TypeRegistry&)) {
  const TypeId id = table_type_id(name);
  if (!types.contains(id)) {
    types.insert_placeholder(id);
    types.define(id, define(types));
  }
  return TypeDescription::named(id);
}

NamedTypeDefinition describe_enum(const EnumSpec& spec) {
  assert(!spec.type_name.empty() && "an enumeration on the bridge needs its type name");
  assert((spec.name_docs.empty() || spec.name_docs.size() == spec.names.size()) && "one doc text per stored name");
  NamedTypeDefinition enumeration = enum_type(std::string(spec.type_name), std::string(spec.doc), {});
  for (std::size_t i = 0; i < spec.names.size(); ++i)
    std::move(enumeration).variant(std::string(spec.names[i]), i < spec.name_docs.size() ? std::string(spec.name_docs[i]) : "");
  return enumeration;
}

void write_record(Sink& sink, const RecordSpec& spec, const void* record) {
  sink.begin_object();
  for (const FieldSpec& field : spec.fields) {
    if (field.written && !field.written(record)) continue;
    sink.key(field.key);
    field.write(sink, record);
  }
  sink.end_object();
}

bool read_enum(Reader& reader, const EnumSpec& spec, EnumForm form, std::size_t& ordinal) {
  const auto accepted = spec.accepted.empty() ? spec.names : spec.accepted;
  constexpr std::string_view kSingleKey = "map with a single key";
  Kind kind;
  if (!reader.peek(kind)) return false;
  std::string name;
  bool in_map = false;
  if (kind == Kind::String) {
    Scalar value;
    if (!reader.take(value)) return false;
    name = std::move(value.string);
  } else if (kind == Kind::Object && form == EnumForm::NameOrSingleKeyMap) {
    if (auto size = reader.size_hint(); size && *size != 1) return reader.invalid_value("map", kSingleKey);
    if (!reader.enter_object()) return false;
    bool more = false;
    if (!reader.next_member(name, more)) return false;
    if (!more) return reader.invalid_value("map", kSingleKey);
    in_map = true;
  } else {
    return reader.invalid_type(form == EnumForm::NameOnly ? "a string" : "string or map");
  }
  std::size_t index = 0;
  while (index < accepted.size() && accepted[index] != name) ++index;
  if (index == accepted.size()) return reader.unknown_variant(name, {accepted.begin(), accepted.end()});
  ordinal = spec.accepted_ordinal.empty() ? index : spec.accepted_ordinal[index];
  if (in_map) {
    // The name is matched before its content is looked at.
    Scalar content;
    if (!take_expected(reader, Kind::Null, "unit", content)) return false;
    bool more = false;
    std::string extra;
    if (!reader.next_member(extra, more)) return false;
    if (more) return reader.invalid_value("map", kSingleKey);
  }
  return true;
}

bool begin_list(Reader& reader) {
  Kind kind;
  if (!reader.peek(kind)) return false;
  if (kind != Kind::Array) return reader.invalid_type("a sequence");
  return reader.enter_array();
}

bool begin_map(Reader& reader) {
  Kind kind;
  if (!reader.peek(kind)) return false;
  if (kind != Kind::Object) return reader.invalid_type("a map");
  return reader.enter_object();
}

bool Bool::read(Reader& reader, bool& out) {
  Scalar value;
  if (!take_expected(reader, Kind::Boolean, "a boolean", value)) return false;
  out = value.boolean;
  return true;
}

bool String::read(Reader& reader, std::string& out) {
  Scalar value;
  if (!take_expected(reader, Kind::String, "a string", value)) return false;
  out = std::move(value.string);
  return true;
}

bool U32::read(Reader& reader, std::uint32_t& out) { return read_integer(reader, "u32", out); }
bool U64::read(Reader& reader, std::uint64_t& out) { return read_integer(reader, "u64", out); }
bool USize::read(Reader& reader, std::uint64_t& out) { return read_integer(reader, "usize", out); }
bool I32::read(Reader& reader, std::int32_t& out) { return read_integer(reader, "i32", out); }
bool I64::read(Reader& reader, std::int64_t& out) { return read_integer(reader, "i64", out); }
void U32::write(Sink& sink, std::uint32_t value) { sink.unsigned_integer(value); }
void U64::write(Sink& sink, std::uint64_t value) { sink.unsigned_integer(value); }
void USize::write(Sink& sink, std::uint64_t value) { sink.unsigned_integer(value); }
void I32::write(Sink& sink, std::int32_t value) { sink.integer(value); }
void I64::write(Sink& sink, std::int64_t value) { sink.integer(value); }

float finite_float(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (std::isnan(value)) return 0.0f;
  if (value > kMax) return std::numeric_limits<float>::max();
  if (value < -kMax) return -std::numeric_limits<float>::max();
  return static_cast<float>(value);
}

double finite_double(double value) {
  if (std::isnan(value)) return 0.0;
  if (std::isinf(value)) return value > 0 ? std::numeric_limits<double>::max() : -std::numeric_limits<double>::max();
  return value;
}

bool F32::read(Reader& reader, float& out) {
  double value = 0;
  if (!read_number(reader, "f32", value)) return false;
  out = finite_float(value);
  return true;
}

bool F64::read(Reader& reader, double& out) {
  if (!read_number(reader, "f64", out)) return false;
  out = finite_double(out);
  return true;
}

void F32::write(Sink& sink, float value) { sink.number(finite_float(value)); }
void F64::write(Sink& sink, double value) { sink.number(finite_double(value)); }

}  // namespace murmex::json
