// The program's command table: one row per page command, from which the
// bridge dispatches calls and the pages' typed client is generated. Rows come
// with the subsystems that implement them.
#pragma once

#include <span>

#include "bridge/command_table.h"
#include "common/runtime.h"

namespace murmex::commands {

// The pages' calls in flight at once: each runs on a blocking thread, and
// some wait there for a blocking step of their own (a text analysis, a
// folder scan). More wait their turn.
inline constexpr RuntimeNeeds kPageCommandRuntimeNeeds{.workers = 0, .blocking = 16};

std::span<const bridge::CommandRow> program_command_rows();
const bridge::CommandTable& program_command_table();

}  // namespace murmex::commands
