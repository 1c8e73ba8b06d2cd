// murmex_pagehost: serves pages and a command bridge on 127.0.0.1 for browser
// tests (test builds only); src/pagehost/program/program_host.h says how.
#include <cstdio>
#include <string>
#include <vector>

#include "pagehost/program/host_options.h"
#include "pagehost/program/program_host.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  auto options = murmex::pagehost::parse_host_options(args);
  if (!options) {
    std::fprintf(stderr,
                 "usage: %s (--pages DIR | --program DATA_DIR [--microphone | --desk SPOKEN | --dictation]"
                 " [--default-model BYTES] [--updater-key KEY] [--trust PEM] [--connect HOST=PORT]...)"
                 " [--window LABEL]...\n",
                 argv[0]);
    return 2;
  }
  return options->program_data ? murmex::pagehost::serve_program(std::move(*options))
                               : murmex::pagehost::serve_test_pages(std::move(*options));
}
