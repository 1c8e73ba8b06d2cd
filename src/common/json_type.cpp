#include "common/json_type.h"

namespace murmex::json {

std::string_view primitive_name(Primitive primitive) {
  switch (primitive) {
    case Primitive::I8: return "i8";
    case Primitive::I16: return "i16";
    case Primitive::I32: return "i32";
    case Primitive::I64: return "i64";
    case Primitive::I128: return "i128";
    case Primitive::Isize: return "isize";
    case Primitive::U8: return "u8";
    case Primitive::U16: return "u16";
    case Primitive::U32: return "u32";
    case Primitive::U64: return "u64";
    case Primitive::U128: return "u128";
    case Primitive::Usize: return "usize";
    case Primitive::F32: return "f32";
    case Primitive::F64: return "f64";
    case Primitive::Bool: return "bool";
    case Primitive::Char: return "char";
    case Primitive::String: return "string";
  }
  return "?";
}

TypeDescription TypeDescription::of(Primitive primitive) {
  TypeDescription d;
  d.kind = Kind::Primitive;
  d.primitive = primitive;
  return d;
}

TypeDescription TypeDescription::optional(TypeDescription inner) {
  TypeDescription d;
  d.kind = Kind::Optional;
  d.items.push_back(std::move(inner));
  return d;
}

TypeDescription TypeDescription::list(TypeDescription element) {
  TypeDescription d;
  d.kind = Kind::List;
  d.items.push_back(std::move(element));
  return d;
}

TypeDescription TypeDescription::map(TypeDescription key, TypeDescription value) {
  TypeDescription d;
  d.kind = Kind::Map;
  d.items.push_back(std::move(key));
  d.items.push_back(std::move(value));
  return d;
}

TypeDescription TypeDescription::tuple(std::vector<TypeDescription> elements) {
  TypeDescription d;
  d.kind = Kind::Tuple;
  d.items = std::move(elements);
  return d;
}

TypeDescription TypeDescription::one_of(std::vector<TypeDescription> alternatives) {
  TypeDescription d;
  d.kind = Kind::OneOf;
  d.items = std::move(alternatives);
  return d;
}

TypeDescription TypeDescription::named(TypeId id) {
  TypeDescription d;
  d.kind = Kind::Reference;
  d.reference = std::move(id);
  return d;
}

NamedTypeDefinition&& NamedTypeDefinition::field(std::string field_name, TypeDescription type, std::string field_doc,
                                                 bool is_optional) && {
  fields.push_back(FieldDefinition{std::move(field_name), std::move(type), std::move(field_doc), is_optional});
  return std::move(*this);
}

NamedTypeDefinition&& NamedTypeDefinition::variant(std::string variant_name, std::string variant_doc) && {
  variants.push_back(VariantDefinition{std::move(variant_name), std::move(variant_doc), VariantDefinition::Payload::None, {}, {}});
  return std::move(*this);
}

NamedTypeDefinition&& NamedTypeDefinition::variant_with(std::string variant_name, std::vector<FieldDefinition> variant_fields,
                                                        std::string variant_doc) && {
  variants.push_back(VariantDefinition{std::move(variant_name), std::move(variant_doc), VariantDefinition::Payload::Named, {},
                                       std::move(variant_fields)});
  return std::move(*this);
}

NamedTypeDefinition&& NamedTypeDefinition::tagged(std::string tag_member) && {
  tag = std::move(tag_member);
  return std::move(*this);
}

NamedTypeDefinition record_type(std::string name, std::string doc, SourceLocation location) {
  NamedTypeDefinition d;
  d.kind = NamedTypeDefinition::Kind::Record;
  d.name = std::move(name);
  d.doc = std::move(doc);
  d.location = std::move(location);
  return d;
}

NamedTypeDefinition enum_type(std::string name, std::string doc, SourceLocation location) {
  NamedTypeDefinition d = record_type(std::move(name), std::move(doc), std::move(location));
  d.kind = NamedTypeDefinition::Kind::Enumeration;
  return d;
}

const NamedTypeDefinition* TypeRegistry::find(const TypeId& id) const {
  auto it = types_.find(id);
  return it == types_.end() || !it->second ? nullptr : &*it->second;
}

const NamedTypeDefinition* TypeRegistry::find(std::string_view name) const {
  for (const auto& [id, definition] : types_)
    if (id.name == name && definition) return &*definition;
  return nullptr;
}

void TypeRegistry::insert_placeholder(const TypeId& id) { types_.try_emplace(id); }

void TypeRegistry::define(const TypeId& id, NamedTypeDefinition definition) { types_[id] = std::move(definition); }

std::uint64_t type_hash(std::string_view name, std::string_view file) {
  // FNV-1a over "file:name": fixed for a type, different for two types of one
  // name defined in different files.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  auto mix = [&hash](std::string_view text) {
    for (unsigned char c : text) {
      hash ^= c;
      hash *= 0x100000001b3ULL;
    }
  };
  mix(file);
  mix(":");
  mix(name);
  return hash;
}

}  // namespace murmex::json
