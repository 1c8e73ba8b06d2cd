#include "bridge/typescript.h"

#include <algorithm>

#include <fmt/core.h>

#include "common/json_text.h"

namespace murmex::bridge {

namespace {

std::string ts_type(const TypeDescription& type);

std::string ts_element(const TypeDescription& type) {
  std::string inner = ts_type(type);
  return inner.find(' ') == std::string::npos ? inner : "(" + inner + ")";
}

std::string ts_type(const TypeDescription& type) {
  using K = TypeDescription::Kind;
  switch (type.kind) {
    case K::Primitive:
      switch (type.primitive) {
        case Primitive::Bool: return "boolean";
        case Primitive::String:
        case Primitive::Char: return "string";
        default: return "number";
      }
    case K::Optional: return ts_type(type.items[0]) + " | null";
    case K::List: return ts_element(type.items[0]) + "[]";
    case K::Map: return "Record<string, " + ts_type(type.items[1]) + ">";
    case K::Tuple: {
      if (type.items.empty()) return "null";
      std::string out = "[";
      for (std::size_t i = 0; i < type.items.size(); ++i) out += (i ? ", " : "") + ts_type(type.items[i]);
      return out + "]";
    }
    case K::Reference: return type.reference.name;
    case K::OneOf: {
      if (type.items.empty()) return "never";
      std::string out;
      for (std::size_t i = 0; i < type.items.size(); ++i) out += (i ? " | " : "") + ts_element(type.items[i]);
      return out;
    }
  }
  return "unknown";
}

// A documentation comment, safe for any doc text.
std::string doc_comment(std::string_view doc, std::string_view indent) {
  if (doc.empty()) return {};
  std::string text(doc);
  for (std::size_t at = text.find("*/"); at != std::string::npos; at = text.find("*/", at)) text.replace(at, 2, "*\\/");
  std::string out = std::string(indent) + "/**\n";
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    out += std::string(indent) + " * " + text.substr(start, end - start) + "\n";
    start = end + 1;
  }
  return out + std::string(indent) + " */\n";
}

// A string literal: JSON string syntax is valid TypeScript.
std::string ts_string(std::string_view text) {
  std::string out;
  json::append_json_string(out, text);
  return out;
}

std::string fields_type(const std::vector<FieldDefinition>& fields, std::string_view indent) {
  std::string out = "{\n";
  for (const auto& field : fields) {
    out += doc_comment(field.doc, indent);
    out += fmt::format("{}{}: {};\n", indent, ts_string(field.name), ts_type(field.type));
  }
  return out;
}

std::string named_type(const NamedTypeDefinition& type) {
  std::string out = doc_comment(type.doc, "");
  if (type.kind == NamedTypeDefinition::Kind::Record) {
    return out + "export type " + type.name + " = " + fields_type(type.fields, "  ") + "};\n";
  }
  std::vector<std::string> variants;
  for (const auto& variant : type.variants) {
    using P = VariantDefinition::Payload;
    if (type.tag) {
      std::string body = fmt::format("{{ {}: {}", ts_string(*type.tag), ts_string(variant.name));
      for (const auto& field : variant.fields) body += fmt::format("; {}: {}", ts_string(field.name), ts_type(field.type));
      variants.push_back(body + " }");
    } else if (variant.payload == P::None) {
      variants.push_back(ts_string(variant.name));
    } else if (variant.payload == P::Named) {
      std::string body = "{ " + ts_string(variant.name) + ": {";
      for (const auto& field : variant.fields) body += fmt::format(" {}: {};", ts_string(field.name), ts_type(field.type));
      variants.push_back(body + " } }");
    } else {
      variants.push_back(fmt::format("{{ {}: {} }}", ts_string(variant.name),
                                     variant.unnamed.size() == 1 ? ts_type(variant.unnamed[0])
                                                                 : ts_type(TypeDescription::tuple(variant.unnamed))));
    }
  }
  out += "export type " + type.name + " =";
  if (variants.empty()) return out + " never;\n";
  for (const auto& variant : variants) out += "\n  | " + variant;
  return out + ";\n";
}

// The listener name of an event: its name in camelCase, every run of characters
// other than letters and digits a word break ("history-update-payload" listens
// as historyUpdatePayload, "deep-link://new-url" as deepLinkNewUrl).
std::string listener_name(std::string_view event) {
  std::string out;
  bool word_start = false;
  for (char c : event) {
    const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alphanumeric) {
      word_start = !out.empty();
      continue;
    }
    out += word_start && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    word_start = false;
  }
  return out;
}

const char kPrelude[] = R"(// Generated from the native command table by the command bridge. Do not edit.

/** The reply of a command that can fail: its data, or the error text. */
export type CommandResult<T> = { status: "ok"; data: T } | { status: "error"; error: string };
/** Sends one call; resolves with the reply JSON or rejects with the error text. */
export type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;

async function asResult<T>(call: Promise<unknown>): Promise<CommandResult<T>> {
  try {
    return { status: "ok", data: (await call) as T };
  } catch (error) {
    if (error instanceof Error) throw error;
    return { status: "error", error: error as string };
  }
}
)";

}  // namespace

std::string typescript_client(const CommandTable& commands, const TypedEvents* events) {
  TypeRegistry types;
  const auto catalogue = commands.collect_command_types(types);
  const auto event_types = events ? events->describe(types) : std::map<std::string, TypeDescription>{};

  std::string out = kPrelude;
  for (const auto& [id, definition] : types.entries())
    if (definition) out += "\n" + named_type(*definition);

  out += "\nexport function makeCommands(invoke: Invoke) {\n  return {\n";
  for (const auto& signature : catalogue) {
    std::string params, args;
    for (const auto& [name, type] : signature.parameters) {
      const std::string key = camel_case(name);
      params += fmt::format("{}{}: {}", params.empty() ? "" : ", ", key, ts_type(type));
      args += fmt::format("{}{}", args.empty() ? "" : ", ", key);
    }
    const std::string call = fmt::format("invoke({}, {{{}{}{}}})", ts_string(signature.name), args.empty() ? "" : " ", args,
                                         args.empty() ? "" : " ");
    out += doc_comment(signature.doc, "    ");
    const std::string method = camel_case(signature.name);
    switch (signature.result.kind) {
      case ResultDescription::Kind::None:
        out += fmt::format("    async {}({}): Promise<void> {{\n      await {};\n    }},\n", method, params, call);
        break;
      case ResultDescription::Kind::Value: {
        const std::string type = ts_type(signature.result.ok);
        out += fmt::format("    async {}({}): Promise<{}> {{\n      return (await {}) as {};\n    }},\n", method, params, type,
                           call, type);
        break;
      }
      case ResultDescription::Kind::Fallible:
        out += fmt::format("    {}({}): Promise<CommandResult<{}>> {{\n      return asResult({});\n    }},\n", method, params,
                           ts_type(signature.result.ok), call);
        break;
    }
  }
  out += "  };\n}\n\nexport type Commands = ReturnType<typeof makeCommands>;\n";

  // Every event with its payload's type, so a listener by name gets the
  // payload typed; and the events sent from a payload of a fixed type, which
  // the pages offer as typed members of their own.
  out += "\n/** Every event the program sends, by name, with its payload's type. */\nexport type EventPayloads = {\n";
  for (const auto& [name, type] : event_types) out += fmt::format("  {}: {};\n", ts_string(name), ts_type(type));
  out += "};\n\n/** The events sent from a payload of a fixed type, under their listener names. */\n"
         "export const typedEventNames = {\n";
  if (events)
    for (const auto& name : events->typed_names()) out += fmt::format("  {}: {},\n", listener_name(name), ts_string(name));
  out += "} as const;\n";
  return out;
}

}  // namespace murmex::bridge
