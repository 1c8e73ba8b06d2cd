// murmex: the program. Everything but the process itself lives in src/cli;
// main only hands over the arguments and ends with the code it gets back.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/program.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  murmex::cli::StdioOutput output(stdout, stderr);
  const int code = murmex::cli::run_program(args, output);
  output.flush();
  return code;
}
