// Writes the typed page client of the bridge's test commands to the file
// named by its one argument (run by the build).
#include "bridge/testing/test_commands.h"
#include "bridge/tools/write_client.h"

int main(int argc, char** argv) {
  using namespace murmex::bridge;
  return write_client_main(argc, argv, test_support::test_command_table(), &test_support::test_typed_events());
}
