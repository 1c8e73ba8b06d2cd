// Page commands of text delivery: the typed-expansion monitor switch.
#include "commands/command_groups.h"
#include "commands/command_table.h"
#include "delivery/typed_expander.h"

namespace murmex::commands {
namespace {

using bridge::command;
using bridge::State;
using bridge::Sync;

Status change_typed_expander_command(const AppHandle& app, State<delivery::TypedExpanderController> typed_expander,
                                     bool enabled) {
  return delivery::change_typed_expander_setting(app, *typed_expander, enabled);
}

const bridge::CommandRow kDeliveryRows[] = {
    command<"change_typed_expander_setting", Sync, &change_typed_expander_command, "typed_expander", "enabled">(
        "Saves whether typed dot triggers expand in every application, and starts or stops the monitor."),
};

}  // namespace

std::span<const bridge::CommandRow> delivery_rows() { return kDeliveryRows; }

}  // namespace murmex::commands
