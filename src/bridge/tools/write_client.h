// The body of a build-time generator program: writes the typed page client of
// a command table to the file named by the program's one argument.
#pragma once

#include <cstdio>
#include <fstream>

#include "bridge/typescript.h"

namespace murmex::bridge {

inline int write_client_main(int argc, char** argv, const CommandTable& commands, const TypedEvents* events) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.ts\n", argv[0]);
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << typescript_client(commands, events);
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}

}  // namespace murmex::bridge
