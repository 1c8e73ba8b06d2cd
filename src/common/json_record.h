// JSON records through one field table per record: the list of each field's
// key, member and codec drives the object reader, the positional array reader
// and the writer, with the strict error texts every reader shares.
//
// A record declares its table next to its type, and the codec of each member
// follows from the member's type (bool, text, integers, floats, optional,
// vector, map of text keys, other records, enumerations):
//
//   // my_record.h
//   struct Prompt { std::string id; std::string name; std::optional<std::string> note; bool shared = false; };
//   const json::RecordSpec& json_fields(const Prompt*);        // found by argument-dependent lookup
//   enum class Tone { Calm, Loud };
//   const json::EnumSpec& json_enum_names(Tone);                // stored as "calm" / "loud"
//
//   // my_record.cpp
//   constexpr json::FieldSpec kPromptFields[] = {
//       json::field<&Prompt::id>("id", json::required),
//       json::field<&Prompt::name>("name", json::required),
//       json::field<&Prompt::note>("note"),                       // absent: stays as in Prompt{}
//       json::field<&Prompt::shared>("shared", json::fill_with<&shared_default>()),
//   };
//   constexpr json::RecordSpec kPrompt{"Prompt", kPromptFields};
//   const json::RecordSpec& json_fields(const Prompt*) { return kPrompt; }
//   constexpr std::string_view kToneNames[] = {"calm", "loud"};
//   constexpr json::EnumSpec kTone{kToneNames};
//   const json::EnumSpec& json_enum_names(Tone) { return kTone; }
//
//   // anywhere
//   json::ReadResult<Prompt> p = json::read_value<Prompt>(parsed);   // or read_text<Prompt>(text)
//   // fill functions taking a second argument get it from the read: read_value<R>(parsed, json::context(c))
//   std::string reply = json::to_text(*p);                            // keys in table order
//   nlohmann::json stored = json::to_value(*p);                       // needs <nlohmann/json.hpp>
//
// Keys are written as the table spells them (snake_case or camelCase). A
// member that needs a codec of its own names it: json::field<&R::limit,
// json::USize>("limit"), or the type declares `MyCodec json_codec(T*);`.
// A codec is a type with `static bool read(Reader&, T&)` and
// `static void write(Sink&, const T&)`; see the ones below.
//
// The same table describes the record to the pages (common/json_type.h), so
// their typed client is generated from it: each field's type follows from its
// member's type, or from a codec that describes itself (`static
// TypeDescription describe(TypeRegistry&)`, as json::USize does); doc texts
// come with the table:
//
//   json::field<&Prompt::note>("note", {}, "Shown under the name."),
//   constexpr json::RecordSpec kPrompt{.name = "Prompt", .fields = kPromptFields, .doc = "A saved prompt."};
//   constexpr json::EnumSpec kTone = json::EnumSpec{kToneNames}.of_type("Tone", "How it sounds.");
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/json_read.h"
#include "common/json_tokenizer.h"
#include "common/json_type.h"
#include "common/json_value.h"
#include "common/json_write.h"

namespace murmex::json {

// ---- records --------------------------------------------------------------

// What a read does for a field whose key the object (or array) lacks.
struct Missing {
  enum class Kind : std::uint8_t {
    Keep,              // keep the value of a default-constructed record
    Required,          // fail with "missing field `key`"
    KeepInObjectOnly,  // as Keep in the object form; the array form fails with "invalid length"
    Fill,              // call `fill`
  };
  Kind kind = Kind::Keep;
  void (*fill)(void* record, const Context& context) = nullptr;
};

inline constexpr Missing required{Missing::Kind::Required};
inline constexpr Missing keep_in_object_only{Missing::Kind::KeepInObjectOnly};

// One field: the JSON key, how its member is read and written, and the
// description of its type that the pages' client is generated from.
struct FieldSpec {
  std::string_view key;
  bool (*read)(Reader&, void* record);
  void (*write)(Sink&, const void* record);
  Missing missing;
  // Null when the member's type has no description: a record holding such a
  // member stays off the bridge.
  TypeDescription (*type)(TypeRegistry&) = nullptr;
  std::string_view doc = {};
  // Null: always written. Otherwise the field is written only while this
  // holds, so an empty optional leaves its key out instead of writing null.
  bool (*written)(const void* record) = nullptr;
};

enum class UnknownKeys : std::uint8_t {
  Ignore,  // passed over unread
  Refuse,  // "unknown field `key`, expected one of ..."
};

enum class Forms : std::uint8_t {
  ObjectOrArray,  // an array is read positionally, in declaration order
  ObjectOnly,
};

struct RecordSpec {
  std::string_view name;              // errors name it "struct {name}"; the pages' type of that name
  std::span<const FieldSpec> fields;  // in declaration order: the order written
  UnknownKeys unknown_keys = UnknownKeys::Ignore;
  Forms forms = Forms::ObjectOrArray;
  std::string_view doc = {};          // the pages' doc text of the type
};

// The drivers behind every record codec.
//
// Object form: members in the source's order (ascending byte order for a
// parsed value, text order for text); a key met twice fails with "duplicate
// field"; the first failing value ends the read. Once the object closes, the
// first required field that was absent, in declaration order, fails with
// "missing field"; then absent fields take their Missing default.
// Array form: field i from element i. When the elements run out before field
// i, it takes its default, or fails with "invalid length {i}, expected struct
// {name} with {n} elements"; elements beyond the last field fail with
// "invalid length {count}, expected fewer elements in array".
bool read_record(Reader& reader, const RecordSpec& spec, void* record);
void write_record(Sink& sink, const RecordSpec& spec, const void* record);

// ---- enumerations ---------------------------------------------------------

struct EnumSpec {
  std::span<const std::string_view> names;             // stored names, by ordinal
  std::span<const std::string_view> accepted = {};     // names read, in error-text order; empty: `names`
  std::span<const std::size_t> accepted_ordinal = {};  // ordinal each accepted name reads as; empty: its index
  std::string_view type_name = {};                     // the pages' type; empty: it stays off the bridge
  std::string_view doc = {};
  std::span<const std::string_view> name_docs = {};    // the pages' doc text of each stored name, or none

  // The same names as the pages' type `name`: kTone = EnumSpec{kToneNames}.of_type("Tone").
  constexpr EnumSpec of_type(std::string_view name, std::string_view type_doc = {},
                             std::span<const std::string_view> docs = {}) const {
    EnumSpec spec = *this;
    spec.type_name = name;
    spec.doc = type_doc;
    spec.name_docs = docs;
    return spec;
  }
};

enum class EnumForm {
  NameOrSingleKeyMap,  // "name", or {"name": null}
  NameOnly,            // "name"; anything else is "invalid type: ..., expected a string"
};

// Reads an enumeration value into its ordinal. Names match byte for byte;
// an unknown one fails with "unknown variant `name`, expected ...".
bool read_enum(Reader& reader, const EnumSpec& spec, EnumForm form, std::size_t& ordinal);

// ---- codecs -----------------------------------------------------------------

struct Bool {
  static bool read(Reader& reader, bool& out);
  static void write(Sink& sink, bool value) { sink.boolean(value); }
};

struct String {
  static bool read(Reader& reader, std::string& out);
  static void write(Sink& sink, const std::string& value) { sink.string(value); }
};

// Integers: another kind of value is a type error, an integer out of range a
// value error. The names are what error texts call the type.
#define MURMEX_JSON_INTEGER_CODEC(Name, Type)                   \
  struct Name {                                                 \
    static bool read(Reader& reader, Type& out);                \
    static void write(Sink& sink, Type value);                  \
  };
MURMEX_JSON_INTEGER_CODEC(U32, std::uint32_t)    // "u32"
MURMEX_JSON_INTEGER_CODEC(U64, std::uint64_t)    // "u64"
MURMEX_JSON_INTEGER_CODEC(I32, std::int32_t)     // "i32"
MURMEX_JSON_INTEGER_CODEC(I64, std::int64_t)     // "i64"
#undef MURMEX_JSON_INTEGER_CODEC
// "usize": a count of things. Its member is a std::uint64_t like any other,
// so the codec says what the pages see.
struct USize {
  static bool read(Reader& reader, std::uint64_t& out);
  static void write(Sink& sink, std::uint64_t value);
  static TypeDescription describe(TypeRegistry&) { return TypeDescription::of(Primitive::Usize); }
};

// Floating point: any number reads. Non-finite values never enter or leave a
// record, since null in their place would make the record unreadable: an
// infinity, or a number beyond the type's range, becomes the largest finite
// value of its sign, and not-a-number (which JSON cannot hold, only code can
// make) becomes 0.
struct F32 {
  static bool read(Reader& reader, float& out);
  static void write(Sink& sink, float value);
};
struct F64 {
  static bool read(Reader& reader, double& out);
  static void write(Sink& sink, double value);
};
float finite_float(double value);
double finite_double(double value);

template <typename C>
struct Optional {
  template <typename T>
  static bool read(Reader& reader, std::optional<T>& out) {
    Kind kind;
    if (!reader.peek(kind)) return false;
    if (kind == Kind::Null) {
      Scalar null;
      if (!reader.take(null)) return false;
      out.reset();
      return true;
    }
    T value{};
    if (!C::read(reader, value)) return false;
    out = std::move(value);
    return true;
  }
  template <typename T>
  static void write(Sink& sink, const std::optional<T>& value) {
    if (value) C::write(sink, *value);
    else sink.null();
  }
};

// Enters the array ("a sequence" otherwise) or the object ("a map" otherwise) at hand.
bool begin_list(Reader& reader);
bool begin_map(Reader& reader);

template <typename C>
struct List {
  template <typename T>
  static bool read(Reader& reader, std::vector<T>& out) {
    if (!begin_list(reader)) return false;
    std::vector<T> list;
    for (std::size_t i = 0;; ++i) {
      bool more = false;
      if (!reader.next_element(more)) return false;
      if (!more) break;
      T value{};
      if (!C::read(reader, value)) return reader.in_element(i);
      list.push_back(std::move(value));
    }
    out = std::move(list);
    return true;
  }
  template <typename T>
  static void write(Sink& sink, const std::vector<T>& list) {
    sink.begin_array();
    for (const auto& value : list) C::write(sink, value);
    sink.end_array();
  }
};

// A map of text keys. Written in the map's own order.
template <typename C>
struct Map {
  template <typename T>
  static bool read(Reader& reader, std::map<std::string, T>& out) {
    if (!begin_map(reader)) return false;
    std::map<std::string, T> map;
    std::string key;
    for (std::size_t i = 0;; ++i) {
      bool more = false;
      if (!reader.next_member(key, more)) return false;
      if (!more) break;
      T value{};
      if (!C::read(reader, value)) return reader.in_member(i);
      map.insert_or_assign(std::move(key), std::move(value));
    }
    out = std::move(map);
    return true;
  }
  template <typename T>
  static void write(Sink& sink, const std::map<std::string, T>& map) {
    sink.begin_object();
    for (const auto& [key, value] : map) {
      sink.key(key);
      C::write(sink, value);
    }
    sink.end_object();
  }
};

template <typename T>
struct RecordCodec {
  static bool read(Reader& reader, T& out) {
    out = T{};
    return read_record(reader, json_fields(static_cast<const T*>(nullptr)), &out);
  }
  static void write(Sink& sink, const T& value) { write_record(sink, json_fields(&value), &value); }
};

template <typename E>
std::string_view enum_name(E value) {
  return json_enum_names(value).names[static_cast<std::size_t>(value)];
}

template <typename E, EnumForm Form = EnumForm::NameOrSingleKeyMap>
struct EnumCodec {
  static bool read(Reader& reader, E& out) {
    std::size_t ordinal = 0;
    if (!read_enum(reader, json_enum_names(E{}), Form, ordinal)) return false;
    out = static_cast<E>(ordinal);
    return true;
  }
  static void write(Sink& sink, E value) { sink.string(enum_name(value)); }
};

// ---- the codec of a type ----------------------------------------------------

template <typename T>
concept HasCustomCodec = requires(T* p) { json_codec(p); };
template <typename T>
concept HasFields = requires(const T* p) {
  { json_fields(p) } -> std::same_as<const RecordSpec&>;
};
template <typename T>
concept HasEnumNames = std::is_enum_v<T> && requires(T v) {
  { json_enum_names(v) } -> std::same_as<const EnumSpec&>;
};

template <typename T>
struct CodecOf;
template <typename T>
using CodecFor = typename CodecOf<T>::type;

template <> struct CodecOf<bool> { using type = Bool; };
template <> struct CodecOf<std::string> { using type = String; };
template <> struct CodecOf<std::uint32_t> { using type = U32; };
template <> struct CodecOf<std::uint64_t> { using type = U64; };
template <> struct CodecOf<std::int32_t> { using type = I32; };
template <> struct CodecOf<std::int64_t> { using type = I64; };
template <> struct CodecOf<float> { using type = F32; };
template <> struct CodecOf<double> { using type = F64; };
template <typename T> struct CodecOf<std::optional<T>> { using type = Optional<CodecFor<T>>; };
template <typename T> struct CodecOf<std::vector<T>> { using type = List<CodecFor<T>>; };
template <typename T> struct CodecOf<std::map<std::string, T>> { using type = Map<CodecFor<T>>; };
template <HasCustomCodec T>
struct CodecOf<T> {
  using type = decltype(json_codec(static_cast<T*>(nullptr)));
};
template <typename T>
  requires(!HasCustomCodec<T> && HasFields<T>)
struct CodecOf<T> {
  using type = RecordCodec<T>;
};
template <typename T>
  requires(!HasCustomCodec<T> && HasEnumNames<T>)
struct CodecOf<T> {
  using type = EnumCodec<T>;
};

// ---- the description of a type ------------------------------------------------

// A record or an enumeration is described by its own table: the pages' type
// takes its name, fields, doc texts and stored names from there. A field is
// marked optional when a read of either form may leave it out. (An
// enumeration with a lenient reader of its own still writes its stored names.)
NamedTypeDefinition describe_record(const RecordSpec& spec, TypeRegistry& types);
NamedTypeDefinition describe_enum(const EnumSpec& spec);
TypeId table_type_id(std::string_view name);
// A named type that a codec of its own describes (variants with data): its
// definition is built on first use by `define`.
TypeDescription describe_named_type(TypeRegistry& types, std::string_view name,
                                    NamedTypeDefinition (*define)(TypeRegistry&));

template <typename T>
concept HasNamedDescription = requires(TypeRegistry& types) { describe_named(TypeTag<T>{}, types); };

template <typename T>
  requires(HasCustomCodec<T> && !HasEnumNames<T> && !HasNamedDescription<T> &&
           requires(TypeRegistry& types) {
             { CodecFor<T>::describe(types) } -> std::same_as<TypeDescription>;
           })
struct Describe<T> {
  static TypeDescription describe(TypeRegistry& types) { return CodecFor<T>::describe(types); }
};

template <typename T>
  requires((HasEnumNames<T> || (HasFields<T> && !HasCustomCodec<T>)) && !HasNamedDescription<T>)
struct Describe<T> {
  static TypeDescription describe(TypeRegistry& types) {
    const TypeId id = identity();
    if (!types.contains(id)) {
      types.insert_placeholder(id);  // a record that holds itself ends here
      if constexpr (HasFields<T>) types.define(id, describe_record(json_fields(static_cast<const T*>(nullptr)), types));
      else types.define(id, describe_enum(json_enum_names(T{})));
    }
    return TypeDescription::named(id);
  }
  static TypeId identity() {
    if constexpr (HasFields<T>) return table_type_id(json_fields(static_cast<const T*>(nullptr)).name);
    else return table_type_id(json_enum_names(T{}).type_name);
  }
};

// ---- building a table ---------------------------------------------------------

namespace detail {
template <typename R, typename M>
R record_of(M R::*);
template <typename R, typename M>
M member_of(M R::*);

template <typename R>
void call_fill(void (*fill)(R&), void* record, const Context&) {
  fill(*static_cast<R*>(record));
}
template <typename R, typename C>
void call_fill(void (*fill)(R&, const C&), void* record, const Context& context) {
  // A read without the context this function needs is a mistake of the
  // caller; the field then keeps its constructed value.
  assert(context.type == &kContextType<C> && "read without the context a fill function needs");
  if (context.type == &kContextType<C>) fill(*static_cast<R*>(record), *static_cast<const C*>(context.value));
}
}  // namespace detail

namespace detail {
// A codec that fixes the JSON form more closely than the member's type (a
// count written as "usize") describes the field itself.
template <typename C>
concept DescribesItself = requires(TypeRegistry& types) {
  { C::describe(types) } -> std::same_as<TypeDescription>;
};

template <typename C, typename M>
constexpr TypeDescription (*field_type())(TypeRegistry&) {
  if constexpr (DescribesItself<C>) return &C::describe;
  else if constexpr (Describable<M>) return &Describe<M>::describe;
  else return nullptr;
}
}  // namespace detail

template <auto Member, typename C = CodecFor<decltype(detail::member_of(Member))>>
constexpr FieldSpec field(std::string_view key, Missing missing = {}, std::string_view doc = {}) {
  using R = decltype(detail::record_of(Member));
  using M = decltype(detail::member_of(Member));
  return FieldSpec{
      key,
      [](Reader& reader, void* record) { return C::read(reader, static_cast<R*>(record)->*Member); },
      [](Sink& sink, const void* record) { C::write(sink, static_cast<const R*>(record)->*Member); },
      missing,
      detail::field_type<C, M>(),
      doc,
  };
}

// An optional member whose key is left out of what is written while it is
// empty (a read takes the absent key as empty, so the pages see it as optional).
template <auto Member, typename C = CodecFor<decltype(detail::member_of(Member))>>
constexpr FieldSpec field_when_set(std::string_view key, std::string_view doc = {}) {
  using R = decltype(detail::record_of(Member));
  FieldSpec spec = field<Member, C>(key, {}, doc);
  spec.written = [](const void* record) { return (static_cast<const R*>(record)->*Member).has_value(); };
  return spec;
}

// An absent field is set by `Fill`: a function `void(Record&)`, or
// `void(Record&, const C&)` given the json::context(c) the read was called with.
// It runs only for absent fields, so it may be costly.
template <auto Fill>
constexpr Missing fill_with() {
  return Missing{Missing::Kind::Fill,
                 [](void* record, const Context& context) { detail::call_fill(Fill, record, context); }};
}

// ---- entry points -------------------------------------------------------------

template <typename T, typename C = CodecFor<T>>
ReadResult<T> read(Source& source, Context context = {}) {
  Reader reader(source, context);
  T value{};
  if (!C::read(reader, value)) return reader.take_error();
  return value;
}

// A parsed value (a store's record, a page's arguments).
template <typename T, typename C = CodecFor<T>>
ReadResult<T> read_value(const nlohmann::json& value, Context context = {}) {
  ValueSource source(value);
  return read<T, C>(source, context);
}

// A whole JSON text: the value, then only white space. Failures end with
// " at line {} column {}".
template <typename T, typename C = CodecFor<T>>
ReadResult<T> read_text(std::string_view text, Context context = {}) {
  TextSource source(text);
  Reader reader(source, context);
  T value{};
  if (!C::read(reader, value)) return reader.take_error();
  if (auto end = source.finish(); !end) {
    reader.fail(end.error(), end.error());
    return reader.take_error();
  }
  return value;
}

template <typename T, typename C = CodecFor<T>>
void write(Sink& sink, const T& value) {
  C::write(sink, value);
}

// Compact JSON text appended to `out`.
template <typename T, typename C = CodecFor<T>>
void append_text(std::string& out, const T& value) {
  TextSink sink(out);
  C::write(sink, value);
}

template <typename T, typename C = CodecFor<T>>
std::string to_text(const T& value) {
  std::string out;
  append_text<T, C>(out, value);
  return out;
}

// A parsed value; the caller includes <nlohmann/json.hpp>.
template <typename T, typename C = CodecFor<T>, typename Json = nlohmann::json>
Json to_value(const T& value) {
  Json out;
  ValueSink sink;
  C::write(sink, value);
  sink.take(out);
  return out;
}

}  // namespace murmex::json
