// The program's command table: one row per page command, from which the
// bridge dispatches calls and the pages' typed client is generated. Rows come
// with the subsystems that implement them.
#pragma once

#include <span>

#include "bridge/command_table.h"

namespace murmex::commands {

std::span<const bridge::CommandRow> program_command_rows();
const bridge::CommandTable& program_command_table();

}  // namespace murmex::commands
