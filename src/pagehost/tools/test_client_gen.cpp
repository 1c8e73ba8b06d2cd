// Writes the typed page client of the bridge's test commands to the file
// named by its one argument (run by the build).
#include <cstdio>
#include <fstream>

#include "bridge/testing/test_commands.h"
#include "bridge/typescript.h"

int main(int argc, char** argv) {
  using namespace murmex::bridge;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.ts\n", argv[0]);
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << typescript_client(test_support::test_command_table(), &test_support::test_typed_events());
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
