// The page commands of the dictation history and of the usage counts.
#pragma once

#include <span>

#include "bridge/command_table.h"

namespace murmex::commands {

// Paging, saving, deleting and re-transcribing history entries, and the retention settings.
std::span<const bridge::CommandRow> history_rows();
// The usage summary, per-phrase counts, reset and counting switch.
std::span<const bridge::CommandRow> usage_rows();

}  // namespace murmex::commands
