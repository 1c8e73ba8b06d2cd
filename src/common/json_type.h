// The type description of JSON values: the type of every command parameter,
// result and event payload, and the registry of named types (records and
// enumerations) that the descriptions refer to by name. The pages' typed
// client is generated from it, so native and page types agree.
//
// A record or an enumeration with a JSON field table or name list
// (common/json_record.h) is described by that table: its fields, their types,
// doc texts and defaults come from there, and nothing else lists them. A type
// with a codec of its own is described by that codec. Only JSON written by
// hand (a change notice, an event payload) declares a named type, next to its
// definition and in its own namespace (so argument-dependent lookup finds it):
//
//   MURMEX_NAMED_TYPE(ReviewTextEvent, "ReviewTextEvent");
//
// and describes itself in a source file:
//
//   json::NamedTypeDefinition describe_named(json::TypeTag<ReviewTextEvent>, json::TypeRegistry& types) {
//     return json::record_type("ReviewTextEvent", "Doc text.", MURMEX_TYPE_LOCATION)
//         .field("text", json::describe<std::string>(types))
//         .field("ai_available", json::describe<bool>(types));
//   }
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>
#if !defined(__clang__)
#include <source_location>
#endif

namespace murmex::json {

template <typename T>
struct TypeTag {};

enum class Primitive { I8, I16, I32, I64, I128, Isize, U8, U16, U32, U64, U128, Usize, F32, F64, Bool, Char, String };
std::string_view primitive_name(Primitive primitive);  // "i32", "string", ...

// The identity of a named type: its name and a 64-bit number fixed per type.
struct TypeId {
  std::string name;
  std::uint64_t hash = 0;
  auto operator<=>(const TypeId&) const = default;  // by name, then number
};

struct TypeDescription {
  enum class Kind { Primitive, Optional, List, Map, Tuple, Reference, OneOf };
  Kind kind = Kind::Tuple;
  Primitive primitive = Primitive::Bool;  // Kind::Primitive
  std::vector<TypeDescription> items;     // Optional, List: 1; Map: key, value; Tuple, OneOf: the elements
  TypeId reference;                       // Kind::Reference

  static TypeDescription of(Primitive primitive);
  static TypeDescription optional(TypeDescription inner);
  static TypeDescription list(TypeDescription element);
  static TypeDescription map(TypeDescription key, TypeDescription value);
  static TypeDescription tuple(std::vector<TypeDescription> elements);  // empty: no data
  static TypeDescription named(TypeId id);
  // A value of any one of `alternatives`, told apart by its JSON kind (an
  // event member that holds a boolean for one setting and a string for another).
  static TypeDescription one_of(std::vector<TypeDescription> alternatives);
  bool operator==(const TypeDescription&) const = default;
};

struct SourceLocation {
  std::string file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  bool operator==(const SourceLocation&) const = default;
};
// Where a named type is defined, written at its definition. (clang 14 has no
// std::source_location with this standard library, but has the builtin.)
#if defined(__clang__)
#define MURMEX_SOURCE_COLUMN() __builtin_COLUMN()
#else
#define MURMEX_SOURCE_COLUMN() std::source_location::current().column()
#endif
#define MURMEX_TYPE_LOCATION (::murmex::json::SourceLocation{__FILE__, __LINE__, MURMEX_SOURCE_COLUMN()})

struct FieldDefinition {
  std::string name;  // as serialised
  TypeDescription type;
  std::string doc;
  bool optional = false;  // may be absent on input, taking its default
  bool operator==(const FieldDefinition&) const = default;
};

struct VariantDefinition {
  enum class Payload { None, Unnamed, Named };
  std::string name;  // as serialised
  std::string doc;
  Payload payload = Payload::None;
  std::vector<TypeDescription> unnamed;  // Payload::Unnamed
  std::vector<FieldDefinition> fields;   // Payload::Named
  bool operator==(const VariantDefinition&) const = default;
};

struct NamedTypeDefinition {
  enum class Kind { Record, Enumeration };
  Kind kind = Kind::Record;
  std::string name;
  std::string doc;
  SourceLocation location;
  std::vector<FieldDefinition> fields;      // Kind::Record
  std::vector<VariantDefinition> variants;  // Kind::Enumeration
  // How an enumeration with data travels: under the variant's name as the
  // only key (none), or as one object whose member `tag` names the variant.
  std::optional<std::string> tag;

  // Builders for the definitions written by hand.
  NamedTypeDefinition&& field(std::string name, TypeDescription type, std::string doc = {}, bool optional = false) &&;
  NamedTypeDefinition&& variant(std::string name, std::string doc = {}) &&;
  NamedTypeDefinition&& variant_with(std::string name, std::vector<FieldDefinition> fields, std::string doc = {}) &&;
  NamedTypeDefinition&& tagged(std::string tag_member) &&;
  bool operator==(const NamedTypeDefinition&) const = default;
};

NamedTypeDefinition record_type(std::string name, std::string doc, SourceLocation location);
NamedTypeDefinition enum_type(std::string name, std::string doc, SourceLocation location);

// The registry of named types, keyed by identity and ordered by name, then
// number. An entry is a placeholder while its definition is being built, so
// a type that refers to itself ends the recursion there.
class TypeRegistry {
 public:
  bool contains(const TypeId& id) const { return types_.count(id) != 0; }
  // The finished definition; null for a placeholder or an unknown id.
  const NamedTypeDefinition* find(const TypeId& id) const;
  const NamedTypeDefinition* find(std::string_view name) const;
  void insert_placeholder(const TypeId& id);
  void define(const TypeId& id, NamedTypeDefinition definition);
  std::size_t size() const { return types_.size(); }
  // Every entry in key order; a placeholder has no definition.
  const std::map<TypeId, std::optional<NamedTypeDefinition>>& entries() const { return types_; }

 private:
  std::map<TypeId, std::optional<NamedTypeDefinition>> types_;
};

// The 64-bit identity of a named type, from its name and the file that defines it.
std::uint64_t type_hash(std::string_view name, std::string_view file);

// ---- describing C++ types ------------------------------------------------

template <typename T, typename Enable = void>
struct Describe;  // specialised per supported type; named types via describe_named

template <typename T>
concept Describable = requires(TypeRegistry& types) {
  { Describe<T>::describe(types) } -> std::same_as<TypeDescription>;
};

template <typename T>
TypeDescription describe(TypeRegistry& types) {
  return Describe<T>::describe(types);
}

#define MURMEX_BRIDGE_DESCRIBE_PRIMITIVE(type, primitive)                                        \
  template <>                                                                                     \
  struct Describe<type> {                                                                         \
    static TypeDescription describe(TypeRegistry&) { return TypeDescription::of(Primitive::primitive); } \
  };
MURMEX_BRIDGE_DESCRIBE_PRIMITIVE(bool, Bool)
MURMEX_BRIDGE_DESCRIBE_PRIMITIVE(std::string, String)
MURMEX_BRIDGE_DESCRIBE_PRIMITIVE(std::int32_t, I32)
MURMEX_BRIDGE_DESCRIBE_PRIMITIVE(std::int64_t, I64)
MURMEX_BRIDGE_DESCRIBE_PRIMITIVE(std::uint32_t, U32)
MURMEX_BRIDGE_DESCRIBE_PRIMITIVE(std::uint64_t, U64)
MURMEX_BRIDGE_DESCRIBE_PRIMITIVE(float, F32)
MURMEX_BRIDGE_DESCRIBE_PRIMITIVE(double, F64)
#undef MURMEX_BRIDGE_DESCRIBE_PRIMITIVE

template <Describable T>
struct Describe<std::optional<T>> {
  static TypeDescription describe(TypeRegistry& types) { return TypeDescription::optional(json::describe<T>(types)); }
};
template <Describable T>
struct Describe<std::vector<T>> {
  static TypeDescription describe(TypeRegistry& types) { return TypeDescription::list(json::describe<T>(types)); }
};
template <Describable T>
struct Describe<std::map<std::string, T>> {
  static TypeDescription describe(TypeRegistry& types) {
    return TypeDescription::map(TypeDescription::of(Primitive::String), json::describe<T>(types));
  }
};
template <Describable A, Describable B>
struct Describe<std::pair<A, B>> {
  static TypeDescription describe(TypeRegistry& types) {
    return TypeDescription::tuple({json::describe<A>(types), json::describe<B>(types)});
  }
};
template <>
struct Describe<std::monostate> {
  static TypeDescription describe(TypeRegistry&) { return TypeDescription::tuple({}); }
};

// Named types: registered on first use, referred to by name everywhere.
template <typename T>
struct Describe<T, std::void_t<decltype(describe_named(TypeTag<T>{}, std::declval<TypeRegistry&>()))>> {
  static TypeDescription describe(TypeRegistry& types) {
    const TypeId id = identity();
    if (!types.contains(id)) {
      types.insert_placeholder(id);
      types.define(id, describe_named(TypeTag<T>{}, types));
    }
    return TypeDescription::named(id);
  }
  static TypeId identity() {
    return TypeId{std::string(type_name(TypeTag<T>{})), type_hash(type_name(TypeTag<T>{}), type_file(TypeTag<T>{}))};
  }
};

namespace detail {
template <typename R, typename M>
M member_type(M R::*);
}  // namespace detail

// The description of a record member's type, for field lists written next to
// the record: .field("key", describe_member<&Record::key>(types)).
template <auto Member>
TypeDescription describe_member(TypeRegistry& types) {
  return describe<decltype(detail::member_type(Member))>(types);
}

// Declares the functions that make a type a named type (see the top of this file).
#define MURMEX_NAMED_TYPE(Type, Name)                                                                          \
  inline constexpr std::string_view type_name(::murmex::json::TypeTag<Type>) { return Name; }                \
  inline constexpr std::string_view type_file(::murmex::json::TypeTag<Type>) { return __FILE__; } \
  ::murmex::json::NamedTypeDefinition describe_named(::murmex::json::TypeTag<Type>, ::murmex::json::TypeRegistry& types)

}  // namespace murmex::json
