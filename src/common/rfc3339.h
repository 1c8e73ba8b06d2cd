// RFC 3339 date-time recognition, as dates in documents from outside carry
// them: full date, 'T', 't' or a blank, full time with optional fraction,
// then 'Z'/'z' or a numeric offset (the minus may also be U+2212).
#pragma once

#include <string_view>

namespace murmex {

bool is_rfc3339_date_time(std::string_view text);

}  // namespace murmex
