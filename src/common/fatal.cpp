#include "common/fatal.h"

#include <cstdio>
#include <cstdlib>

#include "common/log.h"

namespace murmex {

void fatal(std::string_view message) {
  LOG_ERROR("murmex", "{}", message);
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::exit(1);
}

}  // namespace murmex
