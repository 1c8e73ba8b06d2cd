// Writes the pages' typed client of the program's command table and events to
// the file named by its one argument (run by the build).
#include "bridge/tools/write_client.h"
#include "commands/command_table.h"
#include "commands/event_table.h"

int main(int argc, char** argv) {
  return murmex::bridge::write_client_main(argc, argv, murmex::commands::program_command_table(),
                                           &murmex::commands::program_typed_events());
}
