// The program's command table and the pages' generated client, row by row
// against the catalogue the pages are written to
// (tests/fixtures/commands/catalogue.txt): every command there, nothing
// else, in the catalogue's order, each with its kind, its argument keys and
// types, and its reply form.
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/command_table.h"
#include "commands/command_table.h"
#include "commands/testing/catalogue_lines.h"
#include "common/testing/test_files.h"
#include "platform/testing/child_process.h"

namespace murmex::commands {
namespace {

// One row, as the catalogue file writes it. `kind` is empty where a form
// cannot show it (the pages' client makes no difference between the kinds).
struct Row {
  std::string name;
  std::string kind;
  std::vector<std::pair<std::string, std::string>> arguments;  // key, type
  std::string reply;
};

std::string arguments_text(const Row& row) {
  std::string out = "(";
  for (std::size_t i = 0; i < row.arguments.size(); ++i)
    out += (i ? ", " : "") + row.arguments[i].first + ": " + row.arguments[i].second;
  return out + ")";
}

std::string row_text(const Row& row) {
  return row.name + (row.kind.empty() ? "" : " " + row.kind) + " " + arguments_text(row) + " -> " + row.reply;
}

// ---- the catalogue's type words

struct Type {
  enum class Kind { Word, Optional, List, Map, Tuple };
  Kind kind = Kind::Word;
  std::string word;         // Word: a primitive or a named type; "null" is no data
  std::vector<Type> items;  // Optional, List: 1; Map: the value; Tuple: the elements
};

class TypeParser {
 public:
  explicit TypeParser(std::string_view text) : text_(text) {}

  std::optional<Type> parse_all() {
    auto type = parse();
    if (!type || at_ != text_.size()) return std::nullopt;
    return type;
  }

 private:
  bool take(std::string_view token) {
    if (text_.substr(at_, token.size()) != token) return false;
    at_ += token.size();
    return true;
  }

  std::optional<Type> parse() {
    Type type;
    if (take("map<string, ")) {
      auto value = parse();
      if (!value || !take(">")) return std::nullopt;
      type = Type{Type::Kind::Map, {}, {*value}};
    } else if (take("(")) {
      type.kind = Type::Kind::Tuple;
      do {
        auto element = parse();
        if (!element) return std::nullopt;
        type.items.push_back(*element);
      } while (take(", "));
      if (!take(")")) return std::nullopt;
    } else {
      const std::size_t start = at_;
      while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_')) ++at_;
      if (at_ == start) return std::nullopt;
      type.word = std::string(text_.substr(start, at_ - start));
    }
    while (true) {
      if (take("?")) type = Type{Type::Kind::Optional, {}, {type}};
      else if (take("[]")) type = Type{Type::Kind::List, {}, {type}};
      else return type;
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// As the program's type descriptions read (commands/testing/catalogue_lines).
std::string native_text(const Type& type) {
  switch (type.kind) {
    // size_t and uint64_t are one type on every target, so the program has one
    // 64-bit unsigned description for both words.
    case Type::Kind::Word: return type.word == "usize" ? "u64" : type.word;
    case Type::Kind::Optional: return native_text(type.items[0]) + "?";
    case Type::Kind::List: return native_text(type.items[0]) + "[]";
    case Type::Kind::Map: return "map<string, " + native_text(type.items[0]) + ">";
    case Type::Kind::Tuple: {
      std::string out = "(";
      for (std::size_t i = 0; i < type.items.size(); ++i) out += (i ? ", " : "") + native_text(type.items[i]);
      return out + ")";
    }
  }
  return {};
}

// As the pages' TypeScript client writes the type.
std::string script_text(const Type& type) {
  switch (type.kind) {
    case Type::Kind::Word:
      if (type.word == "string") return "string";
      if (type.word == "bool") return "boolean";
      if (type.word == "null") return "null";
      if (std::regex_match(type.word, std::regex("[iu](8|16|32|64|128|size)|f32|f64"))) return "number";
      return type.word;
    case Type::Kind::Optional: return script_text(type.items[0]) + " | null";
    case Type::Kind::List: {
      const std::string element = script_text(type.items[0]);
      return (element.find(' ') == std::string::npos ? element : "(" + element + ")") + "[]";
    }
    case Type::Kind::Map: return "Record<string, " + script_text(type.items[0]) + ">";
    case Type::Kind::Tuple: {
      std::string out = "[";
      for (std::size_t i = 0; i < type.items.size(); ++i) out += (i ? ", " : "") + script_text(type.items[i]);
      return out + "]";
    }
  }
  return {};
}

// ---- the catalogue file

// The items of a list separated by ", " outside brackets.
std::vector<std::string> split_top_level(const std::string& list) {
  std::vector<std::string> out;
  if (list.empty()) return out;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const char c = list[i];
    depth += (c == '(' || c == '[' || c == '<' || c == '{') - (c == ')' || c == ']' || c == '>' || c == '}');
    if (depth == 0 && list.compare(i, 2, ", ") == 0) {
      out.push_back(list.substr(start, i - start));
      start = i + 2;
    }
  }
  out.push_back(list.substr(start));
  return out;
}


struct CatalogueRow {
  Row row;
  std::vector<std::pair<std::string, Type>> arguments;
  enum class Reply { None, Value, Fallible } reply = Reply::None;
  Type reply_type;
};

// The rows of the catalogue file; a line that does not parse is reported in `problems`.
std::vector<CatalogueRow> parse_catalogue(std::string_view text, std::vector<std::string>& problems) {
  static const std::regex line_form(R"(([a-z0-9_]+) (sync|async) \((.*)\) -> (.+))");
  static const std::regex argument_form(R"(([A-Za-z0-9]+): (.+))");
  std::vector<CatalogueRow> rows;
  std::set<std::string> names;
  std::size_t start = 0;
  for (int number = 1; start < text.size(); ++number) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string line(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.starts_with("#")) continue;
    auto bad = [&] { problems.push_back("catalogue line " + std::to_string(number) + " does not parse: " + line); };
    std::smatch parts;
    if (!std::regex_match(line, parts, line_form)) {
      bad();
      continue;
    }
    CatalogueRow entry;
    entry.row.name = parts[1];
    entry.row.kind = parts[2];
    bool parsed = true;
    for (const auto& argument : split_top_level(parts[3])) {
      std::smatch key_type;
      std::optional<Type> type;
      if (std::regex_match(argument, key_type, argument_form)) type = TypeParser(key_type[2].str()).parse_all();
      if (!type) {
        parsed = false;
        break;
      }
      entry.arguments.emplace_back(key_type[1], *type);
      entry.row.arguments.emplace_back(key_type[1], native_text(*type));
    }
    std::string reply = parts[4];
    if (reply == "none") {
      entry.row.reply = "none";
    } else {
      if (reply.ends_with(" | error")) {
        entry.reply = CatalogueRow::Reply::Fallible;
        reply.resize(reply.size() - 8);
      } else {
        entry.reply = CatalogueRow::Reply::Value;
      }
      auto type = TypeParser(reply).parse_all();
      if (!type) parsed = false;
      else {
        entry.reply_type = *type;
        entry.row.reply = native_text(*type) + (entry.reply == CatalogueRow::Reply::Fallible ? " | error" : "");
      }
    }
    if (!parsed) {
      bad();
      continue;
    }
    if (!names.insert(entry.row.name).second) problems.push_back("catalogue repeats the row " + entry.row.name);
    rows.push_back(std::move(entry));
  }
  return rows;
}

std::vector<CatalogueRow> catalogue(std::vector<std::string>& problems) {
  const auto path = murmex::test_support::source_dir() / "tests/fixtures/commands/catalogue.txt";
  const std::string text = murmex::test_support::read_file(path);
  if (text.empty()) problems.push_back("cannot read " + path.string());
  return parse_catalogue(text, problems);
}

// ---- the program's table

std::vector<Row> program_rows() {
  bridge::TypeRegistry types;
  std::vector<Row> rows;
  for (const auto& signature : program_command_table().collect_command_types(types)) {
    Row row{signature.name, signature.is_async ? "async" : "sync", {}, {}};
    for (const auto& [name, type] : signature.parameters)
      row.arguments.emplace_back(bridge::camel_case(name), test_support::type_text(type));
    switch (signature.result.kind) {
      case bridge::ResultDescription::Kind::None: row.reply = "none"; break;
      case bridge::ResultDescription::Kind::Value: row.reply = test_support::type_text(signature.result.ok); break;
      case bridge::ResultDescription::Kind::Fallible:
        row.reply = test_support::type_text(signature.result.ok) + " | error";
        break;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// ---- the pages' client

Row script_row(const CatalogueRow& entry) {
  Row row{bridge::camel_case(entry.row.name), "", {}, {}};
  for (const auto& [key, type] : entry.arguments) row.arguments.emplace_back(key, script_text(type));
  switch (entry.reply) {
    case CatalogueRow::Reply::None: row.reply = "void"; break;
    case CatalogueRow::Reply::Value: row.reply = script_text(entry.reply_type); break;
    case CatalogueRow::Reply::Fallible: row.reply = "CommandResult<" + script_text(entry.reply_type) + ">"; break;
  }
  return row;
}

// The client's command methods, each under the method's name (the camelCase
// command name), with the command it calls, the keys it sends and its reply
// type. A method that calls another command than its name says, or sends
// other keys than it takes, is reported in `problems`.
std::vector<Row> client_rows(const std::string& client, std::vector<std::string>& problems) {
  static const std::regex method_form(R"(    (?:async )?([A-Za-z0-9]+)\((.*)\): Promise<(.*)> \{)");
  static const std::regex call_form(R"re(invoke\("([a-z0-9_]+)", \{ ?(.*?) ?\}\))re");
  const std::size_t begin = client.find("export function makeCommands(");
  const std::size_t end = client.find("\n  };\n}", begin);
  if (begin == std::string::npos || end == std::string::npos) {
    problems.push_back("the client has no makeCommands block");
    return {};
  }
  std::vector<Row> rows;
  const std::string block = client.substr(begin, end - begin);
  std::smatch method;
  for (auto at = block.cbegin(); std::regex_search(at, block.cend(), method, method_form); at = method.suffix().first) {
    Row row{method[1], "", {}, method[3]};
    std::vector<std::string> keys;
    for (const auto& parameter : split_top_level(method[2])) {
      const std::size_t colon = parameter.find(": ");
      row.arguments.emplace_back(parameter.substr(0, colon), colon == std::string::npos ? "" : parameter.substr(colon + 2));
      keys.push_back(row.arguments.back().first);
    }
    std::smatch call;
    const std::string rest(method.suffix().first, block.cend());
    if (!std::regex_search(rest, call, call_form)) {
      problems.push_back("client method " + row.name + " calls no command");
    } else {
      if (bridge::camel_case(call[1].str()) != row.name)
        problems.push_back("client method " + row.name + " calls the command " + call[1].str());
      if (split_top_level(call[2]) != keys)
        problems.push_back("client method " + row.name + " takes " + arguments_text(row) + " but sends { " +
                           call[2].str() + " }");
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// ---- comparing

// Every difference between the expected rows and the rows found, each naming
// its row; the rows missing from `found` come last, all together.
std::vector<std::string> differences(const std::vector<Row>& expected, const std::vector<Row>& found,
                                     std::string_view where) {
  std::map<std::string, const Row*> by_name;
  for (const auto& row : found) by_name.emplace(row.name, &row);
  std::vector<std::string> out;
  std::vector<std::string> missing;
  std::map<std::string, bool> seen;
  for (const auto& want : expected) {
    seen[want.name] = true;
    const auto it = by_name.find(want.name);
    if (it == by_name.end()) {
      missing.push_back("  " + row_text(want));
      continue;
    }
    const Row& have = *it->second;
    const std::string prefix = std::string(where) + " " + want.name + ": ";
    if (have.kind != want.kind) out.push_back(prefix + "kind " + have.kind + ", catalogue has " + want.kind);
    if (have.arguments != want.arguments)
      out.push_back(prefix + "arguments " + arguments_text(have) + ", catalogue has " + arguments_text(want));
    if (have.reply != want.reply) out.push_back(prefix + "reply " + have.reply + ", catalogue has " + want.reply);
  }
  for (const auto& row : found) {
    if (seen.emplace(row.name, true).second) out.push_back(std::string(where) + " has a row the catalogue lacks: " + row_text(row));
  }
  std::map<std::string, int> counts;
  for (const auto& row : found)
    if (++counts[row.name] == 2) out.push_back(std::string(where) + " has the row " + row.name + " more than once");
  if (!missing.empty()) {
    out.push_back(std::string(where) + " lacks " + std::to_string(missing.size()) + " catalogue rows:");
    out.insert(out.end(), missing.begin(), missing.end());
  }
  // The same rows in another order: the first place they part.
  if (out.empty()) {
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (found[i].name == expected[i].name) continue;
      out.push_back(std::string(where) + " has " + found[i].name + " as row " + std::to_string(i + 1) +
                    ", catalogue has " + expected[i].name);
      break;
    }
  }
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

TEST(CommandCatalogue, DispatchTableHasExactlyTheCataloguesRows) {
  std::vector<std::string> problems;
  std::vector<Row> expected;
  for (const auto& entry : catalogue(problems)) expected.push_back(entry.row);
  ASSERT_TRUE(problems.empty()) << joined(problems);
  const auto found = differences(expected, program_rows(), "the command table");
  EXPECT_TRUE(found.empty()) << joined(found);
}

TEST(CommandCatalogue, PagesClientHasExactlyTheCataloguesRows) {
  std::vector<std::string> problems;
  std::vector<Row> expected;
  for (const auto& entry : catalogue(problems)) expected.push_back(script_row(entry));
  ASSERT_TRUE(problems.empty()) << joined(problems);
  // The client the build wrote beside this program, as the pages import it.
  const auto path = murmex::test_support::this_test_program().parent_path() / "client" / "commands.ts";
  const std::string client = murmex::test_support::read_file(path);
  ASSERT_FALSE(client.empty()) << "cannot read " << path;
  auto found = client_rows(client, problems);
  const auto rows = differences(expected, found, "the pages' client");
  problems.insert(problems.end(), rows.begin(), rows.end());
  EXPECT_TRUE(problems.empty()) << joined(problems);
}

// The comparison names each row and what differs, so a failure says what to fix.
TEST(CommandCatalogue, DifferencesNameTheRowAndWhatDiffers) {
  std::vector<std::string> problems;
  const auto rows = parse_catalogue(
      "# heading\n"
      "a_cmd sync (modelId: string, limit: usize?) -> null | error\n"
      "b_cmd async () -> (string, bool)?\n"
      "c_cmd sync (ids: map<string, i64[]>) -> none\n"
      "d_cmd sync () -> bool\n"
      "e_cmd fast () -> bool\n"
      "d_cmd sync () -> bool\n",
      problems);
  EXPECT_EQ(problems, (std::vector<std::string>{"catalogue line 6 does not parse: e_cmd fast () -> bool",
                                                "catalogue repeats the row d_cmd"}));
  std::vector<Row> expected;
  for (const auto& entry : rows) expected.push_back(entry.row);
  ASSERT_EQ(expected.size(), 5u);
  expected.pop_back();
  EXPECT_EQ(row_text(expected[0]), "a_cmd sync (modelId: string, limit: u64?) -> null | error");
  EXPECT_EQ(row_text(script_row(rows[1])), "bCmd () -> [string, boolean] | null");
  EXPECT_EQ(row_text(script_row(rows[2])), "cCmd (ids: Record<string, number[]>) -> void");

  const std::vector<Row> found = {
      {"a_cmd", "async", {{"model_id", "string"}, {"limit", "u64?"}}, "none"},
      {"b_cmd", "async", {}, "(string, bool)?"},
      {"c_cmd", "sync", {{"ids", "map<string, i64[]>"}}, "none"},
      {"z_cmd", "sync", {}, "bool"},
  };
  EXPECT_EQ(differences(expected, found, "table"),
            (std::vector<std::string>{
                "table a_cmd: kind async, catalogue has sync",
                "table a_cmd: arguments (model_id: string, limit: u64?), catalogue has (modelId: string, limit: u64?)",
                "table a_cmd: reply none, catalogue has null | error",
                "table has a row the catalogue lacks: z_cmd sync () -> bool",
                "table lacks 1 catalogue rows:",
                "  d_cmd sync () -> bool",
            }));
  EXPECT_EQ(differences(expected, {expected[1], expected[0], expected[2], expected[3]}, "table"),
            (std::vector<std::string>{"table has b_cmd as row 1, catalogue has a_cmd"}));

  const std::string client =
      "export function makeCommands(invoke: Invoke) {\n  return {\n"
      "    /**\n     * Doc.\n     */\n"
      "    aCmd(modelId: string, limit: number | null): Promise<CommandResult<null>> {\n"
      "      return asResult(invoke(\"a_cmd\", { modelId }));\n    },\n"
      "    async bCmd(): Promise<[string, boolean] | null> {\n"
      "      return (await invoke(\"x_cmd\", {})) as [string, boolean] | null;\n    },\n"
      "  };\n}\n";
  problems.clear();
  const auto methods = client_rows(client, problems);
  EXPECT_EQ(problems, (std::vector<std::string>{
                          "client method aCmd takes (modelId: string, limit: number | null) but sends { modelId }",
                          "client method bCmd calls the command x_cmd",
                      }));
  ASSERT_EQ(methods.size(), 2u);
  EXPECT_EQ(row_text(methods[0]), row_text(script_row(rows[0])));
  EXPECT_EQ(row_text(methods[1]), row_text(script_row(rows[1])));
}

}  // namespace
}  // namespace murmex::commands
