// The one conversion between the program's UTF-8 and the UTF-16 that Windows
// calls speak. Nothing is refused: an invalid UTF-8 byte or an unpaired
// surrogate becomes U+FFFD, so a bad name still reaches the system (which
// then fails on it with its own error) instead of vanishing here.
#pragma once

#include <string>
#include <string_view>

namespace murmex::platform::windows {

std::wstring to_wide(std::string_view utf8);
std::string from_wide(std::wstring_view wide);

}  // namespace murmex::platform::windows
