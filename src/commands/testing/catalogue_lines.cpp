#include "commands/testing/catalogue_lines.h"

namespace murmex::commands::test_support {

using bridge::TypeDescription;

std::string type_text(const TypeDescription& type) {
  switch (type.kind) {
    case TypeDescription::Kind::Primitive: return std::string(bridge::primitive_name(type.primitive));
    case TypeDescription::Kind::Optional: return type_text(type.items.at(0)) + "?";
    case TypeDescription::Kind::List: return type_text(type.items.at(0)) + "[]";
    case TypeDescription::Kind::Map: return "map<" + type_text(type.items.at(0)) + ", " + type_text(type.items.at(1)) + ">";
    case TypeDescription::Kind::Reference: return type.reference.name;
    case TypeDescription::Kind::OneOf: {
      std::string out;
      for (std::size_t i = 0; i < type.items.size(); ++i) out += (i ? " | " : "") + type_text(type.items[i]);
      return out;
    }
    case TypeDescription::Kind::Tuple: {
      if (type.items.empty()) return "null";
      std::string out = "(";
      for (std::size_t i = 0; i < type.items.size(); ++i) out += (i ? ", " : "") + type_text(type.items[i]);
      return out + ")";
    }
  }
  return "?";
}

std::vector<std::string> catalogue_lines(std::span<const bridge::CommandRow> rows) {
  bridge::TypeRegistry types;
  return catalogue_lines(rows, types);
}

std::vector<std::string> catalogue_lines(std::span<const bridge::CommandRow> rows, bridge::TypeRegistry& types) {
  std::vector<std::string> lines;
  for (const auto& row : rows) {
    const bridge::CommandSignature signature = row.describe(row, types);
    std::string line = signature.name + (signature.is_async ? " async (" : " sync (");
    for (std::size_t i = 0; i < signature.parameters.size(); ++i) {
      line += (i ? ", " : "") + signature.parameters[i].first + ": " + type_text(signature.parameters[i].second);
    }
    line += ") -> ";
    switch (signature.result.kind) {
      case bridge::ResultDescription::Kind::None: line += "null"; break;
      case bridge::ResultDescription::Kind::Value: line += type_text(signature.result.ok); break;
      case bridge::ResultDescription::Kind::Fallible: line += type_text(signature.result.ok) + " | error"; break;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace murmex::commands::test_support
