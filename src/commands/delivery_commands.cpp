// Page commands of text delivery: the typed-expansion monitor switch.
#include "commands/command_groups.h"
#include "commands/command_table.h"
#include "delivery/typed_expander.h"

namespace murmex::commands {
namespace {

using bridge::command;
using bridge::Sync;

const bridge::CommandRow kDeliveryRows[] = {
    command<"change_typed_expander_setting", Sync, &delivery::change_typed_expander_setting, "enabled">(
        "Saves whether typed dot triggers expand in every application, and starts or stops the monitor."),
};

}  // namespace

std::span<const bridge::CommandRow> delivery_rows() { return kDeliveryRows; }

}  // namespace murmex::commands
