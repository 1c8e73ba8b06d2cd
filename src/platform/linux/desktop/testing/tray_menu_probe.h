// A test's hand on another program's tray menu, as a status area would use
// it: the program's status item on the session bus, the menu it exports
// there, and a click on one of its entries.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "common/result.h"

namespace murmex::test_support {

// Clicks the entry labelled `label` in the tray menu of the process `program`
// on the bus at `bus_address`. The program rebuilds its menu with new entry
// numbers whenever its state changes, so a click that names a replaced entry
// is tried again with the new menu, until `limit` passes.
Status click_tray_entry(const std::string& bus_address, pid_t program, std::string_view label,
                        std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace murmex::test_support
