#include "platform/windows/wide_text.h"

#include "common/unicode.h"

namespace murmex::platform::windows {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wchar_t is a UTF-16 unit");

std::wstring to_wide(std::string_view utf8) {
  std::u32string points;
  points.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) points.push_back(unicode::next_code_point(utf8, pos));
  const std::u16string units = unicode::code_points_to_utf16(points);
  return std::wstring(units.begin(), units.end());
}

std::string from_wide(std::wstring_view wide) {
  const std::u16string units(wide.begin(), wide.end());
  std::string out;
  out.reserve(wide.size());
  for (char32_t c : unicode::utf16_to_code_points(units)) unicode::append_utf8(out, c);
  return out;
}

}  // namespace murmex::platform::windows
