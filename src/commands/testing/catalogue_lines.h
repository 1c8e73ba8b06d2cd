// The catalogue entries of a group of command rows as one line each, for
// tests that pin a group's names, kinds, parameters and replies:
//   change_binding sync (id: string, binding: string) -> BindingResponse | error
#pragma once

#include <span>
#include <string>
#include <vector>

#include "bridge/command_table.h"

namespace murmex::commands::test_support {

std::string type_text(const bridge::TypeDescription& type);
std::vector<std::string> catalogue_lines(std::span<const bridge::CommandRow> rows);
// The same, with the named types the rows use registered in `types`.
std::vector<std::string> catalogue_lines(std::span<const bridge::CommandRow> rows, bridge::TypeRegistry& types);

}  // namespace murmex::commands::test_support
