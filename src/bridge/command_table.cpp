#include "bridge/command_table.h"

#include <algorithm>

namespace murmex::bridge {

std::string camel_case(std::string_view snake) {
  std::string out;
  out.reserve(snake.size());
  bool upper = false;
  for (char c : snake) {
    if (c == '_') {
      upper = true;
      continue;
    }
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

CommandTable::CommandTable(std::span<const CommandRow> rows) : rows_(rows) {
  by_name_.reserve(rows.size());
  for (const auto& row : rows) by_name_.push_back(&row);
  std::sort(by_name_.begin(), by_name_.end(), [](const CommandRow* a, const CommandRow* b) { return a->name < b->name; });
}

Result<CommandTable> CommandTable::build(std::span<const CommandRow> rows) {
  CommandTable table(rows);
  for (std::size_t i = 0; i < table.by_name_.size(); ++i) {
    if (table.by_name_[i]->name.empty()) return Error{"a command without a name is in the command table"};
    if (i && table.by_name_[i]->name == table.by_name_[i - 1]->name)
      return make_error("command {} is in the command table twice", table.by_name_[i]->name);
  }
  return table;
}

Status CommandTable::check_states(const ManagedState& state) const {
  for (const CommandRow& row : rows_) {
    if (!row.missing_state) continue;
    if (auto key = row.missing_state(state)) return Error{state_not_managed_text(*key, row.name)};
  }
  return {};
}

const CommandRow* CommandTable::find(std::string_view name) const {
  auto it = std::lower_bound(by_name_.begin(), by_name_.end(), name,
                             [](const CommandRow* row, std::string_view n) { return row->name < n; });
  return it != by_name_.end() && (*it)->name == name ? *it : nullptr;
}

bool CommandTable::dispatch_command(CommandInvocation&& invocation) const {
  const CommandRow* row = find(invocation.name);
  if (!row) return false;
  row->wrapper(std::move(invocation));
  return true;
}

std::vector<CommandSignature> CommandTable::collect_command_types(TypeRegistry& types) const {
  std::vector<CommandSignature> catalogue;
  catalogue.reserve(rows_.size());
  for (const auto& row : rows_) catalogue.push_back(row.describe(row, types));
  return catalogue;
}

}  // namespace murmex::bridge
