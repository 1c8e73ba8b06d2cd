// The command table: one row per command (name, sync or async, parameter
// names, documentation, and the implementing function), from which both the
// dispatch by exact name and the typed catalogue (and through it the pages'
// TypeScript client) are derived, so the two cannot drift.
//
// A row is written once, in the table of the program's commands:
//
//   bridge::command<"change_ptt_setting", bridge::Sync, &change_ptt_setting, "enabled">("Doc text."),
//
// where `Status change_ptt_setting(const AppHandle&, bool enabled)` is the
// command's implementation. Its parameters are, in order: the application
// handle (`const AppHandle&`) and the calling window (`const CallingWindow&`),
// supplied by the bridge; managed services (`State<T>`), looked up by type;
// everything else a named argument, read from the page's arguments under the
// camelCase form of its name. The names after the function are the snake_case
// names of the state and argument parameters, in order (the count is checked
// at compile time). The return type gives the reply: void (null), Status (null
// or the error), Result<T> (T or the error), or a plain T.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_context/managed_state.h"
#include "bridge/invocation.h"
#include "bridge/type_catalogue.h"
#include "common/result.h"

namespace murmex::bridge {

enum class CommandKind { Sync, Async };
inline constexpr CommandKind Sync = CommandKind::Sync;
inline constexpr CommandKind Async = CommandKind::Async;

// How a command answers.
struct ResultDescription {
  enum class Kind { None, Value, Fallible };
  Kind kind = Kind::None;
  TypeDescription ok;     // Value and Fallible
  TypeDescription error;  // Fallible: always string
  bool operator==(const ResultDescription&) const = default;
};

// One catalogue entry.
struct CommandSignature {
  std::string name;
  bool is_async = false;
  std::vector<std::pair<std::string, TypeDescription>> parameters;  // wire parameters, declared names
  ResultDescription result;
  std::string doc;
  std::optional<std::string> deprecation;
};

struct CommandRow;
using CommandWrapper = void (*)(CommandInvocation&&);
using CommandDescriber = CommandSignature (*)(const CommandRow&, TypeRegistry&);
// The key of the first state parameter whose service `state` lacks; none: all there.
using CommandStateCheck = std::optional<std::string_view> (*)(const ManagedState& state);

struct CommandRow {
  std::string_view name;
  CommandKind kind = CommandKind::Sync;
  std::string_view doc;
  CommandWrapper wrapper = nullptr;
  CommandDescriber describe = nullptr;
  CommandStateCheck missing_state = nullptr;
};

// The camelCase key of a snake_case parameter name: underscores removed, the
// letter after each upper-cased ("provider_id" -> "providerId").
std::string camel_case(std::string_view snake);

class CommandTable {
 public:
  // Fails on an empty or repeated name: the table is fixed at build time, so
  // that is a programming error the start-up reports.
  static Result<CommandTable> build(std::span<const CommandRow> rows);

  // Hands the invocation to the command of exactly its name and returns true;
  // a synchronous command has replied before this returns, an asynchronous
  // one replies from its task. Returns false, leaving the invocation (and its
  // reply) untouched, when no command has that name.
  bool dispatch_command(CommandInvocation&& invocation) const;

  // Fails naming the first command whose service `state` lacks, as its call
  // would: start-up checks this once every service is registered, so a
  // missing one ends start-up instead of failing the first call.
  Status check_states(const ManagedState& state) const;

  // The catalogue, in table order; registers every named type a signature uses.
  std::vector<CommandSignature> collect_command_types(TypeRegistry& types) const;

  const CommandRow* find(std::string_view name) const;
  std::span<const CommandRow> rows() const { return rows_; }

 private:
  explicit CommandTable(std::span<const CommandRow> rows);
  std::span<const CommandRow> rows_;
  std::vector<const CommandRow*> by_name_;  // sorted by name, for lookups that allocate nothing
};

}  // namespace murmex::bridge

#include "bridge/command_binding.h"  // IWYU pragma: export
