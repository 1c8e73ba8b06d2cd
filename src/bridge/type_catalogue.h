// The bridge's names for the type description of JSON values
// (common/json_type.h): the command catalogue, the typed events and the
// pages' client speak of these types.
#pragma once

#include "common/json_record.h"
#include "common/json_type.h"

namespace murmex::bridge {

using json::Describable;
using json::Describe;
using json::describe;
using json::describe_member;
using json::enum_type;
using json::FieldDefinition;
using json::NamedTypeDefinition;
using json::Primitive;
using json::primitive_name;
using json::record_type;
using json::SourceLocation;
using json::type_hash;
using json::TypeDescription;
using json::TypeId;
using json::TypeRegistry;
using json::TypeTag;
using json::VariantDefinition;

}  // namespace murmex::bridge
