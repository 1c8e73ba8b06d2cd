#include "platform/testing/spoken_fixtures.h"

#include <string>

#include "common/testing/test_files.h"
#include "common/utf8_path.h"

namespace murmex::test_support {

Result<std::filesystem::path> spoken_fixture(std::string_view set, std::string_view text) {
  const std::filesystem::path dir = std::filesystem::path(MURMEX_SPOKEN_FIXTURES) / path_from_utf8(set);
  // One line per text, "<file>\t<text>", in the set's order.
  const std::string index = read_file(dir / "index.txt");
  if (index.empty())
    return make_error("no spoken fixtures of the set {} in {} (is the set built first?)", set, utf8_path(dir));
  std::string_view rest = index;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const std::size_t tab = line.find('\t');
    if (tab != std::string_view::npos && line.substr(tab + 1) == text) return dir / path_from_utf8(line.substr(0, tab));
  }
  return make_error("the spoken fixture set {} has no \"{}\": add it to the set's TEXTS (murmex_spoken_fixtures)", set,
                    text);
}

}  // namespace murmex::test_support
