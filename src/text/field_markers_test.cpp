#include "text/field_markers.h"

#include <gtest/gtest.h>

#include "text/edit_distance.h"

namespace murmex::text {
namespace {

TEST(FieldMarkers, BracketFieldsAndBlanks) {
  const std::string label60(60, 'x'), label61(61, 'x');
  struct Case {
    std::string text;
    std::vector<FieldMarker> markers;
  };
  const Case cases[] = {
      {"[a]", {{0, 3}}},
      {"[]", {}},
      {"see [link](http://x)", {}},
      {"[a] (later)", {{0, 3}}},                     // a space before '(' is no link
      {"[" + label60 + "]", {{0, 62}}},
      {"[" + label61 + "]", {}},
      {"[" + label61 + "] [b]", {{64, 67}}},         // the long one is plain text, the next still counts
      {"[a[b]", {{2, 5}}},
      {"[a\nb]", {}},
      {"[a\rb]", {}},
      {"[unclosed", {}},
      {"***", {{0, 3}}},
      {"***word", {{0, 3}}},
      {"a ** b", {}},
      {"****", {}},
      {"*****", {}},
      {"x *** y **** z ***", {{2, 5}, {15, 18}}},
      {"[a ***]", {{0, 7}}},                         // asterisks inside a field belong to it
      {"[dose] mg ***, [route]", {{0, 6}, {10, 13}, {15, 22}}},
      {"[é]", {{0, 3}}},                             // counted in characters, not bytes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_field_markers(code_points(c.text)), c.markers) << c.text;
    EXPECT_EQ(count_field_markers(c.text), c.markers.size()) << c.text;
  }
}

}  // namespace
}  // namespace murmex::text
