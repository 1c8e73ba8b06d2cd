#include "text/field_markers.h"

#include "text/edit_distance.h"

namespace murmex::text {

std::vector<FieldMarker> parse_field_markers(std::u32string_view text) {
  std::vector<FieldMarker> markers;
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    if (text[i] == U'*') {
      std::size_t j = i + 1;
      while (j < n && text[j] == U'*') ++j;
      if (j - i == 3) markers.emplace_back(i, j);
      i = j;
      continue;
    }
    if (text[i] == U'[') {
      bool found = false;
      for (std::size_t k = i + 1; k < n && k <= i + kMaxFieldLabelChars + 1; ++k) {
        const char32_t c = text[k];
        if (c == U'[' || c == U'\n' || c == U'\r') break;
        if (c != U']') continue;
        if (k == i + 1) break;                          // "[]": no label
        if (k + 1 < n && text[k + 1] == U'(') break;    // "[text](link)"
        markers.emplace_back(i, k + 1);
        i = k + 1;
        found = true;
        break;
      }
      if (found) continue;
    }
    ++i;
  }
  return markers;
}

std::size_t count_field_markers(std::string_view utf8_text) {
  return parse_field_markers(code_points(utf8_text)).size();
}

}  // namespace murmex::text
