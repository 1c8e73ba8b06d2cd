// HTTP status codes in words: the standard reason phrases (RFC 9110 and the
// registered extensions), independent of what a server wrote on its status line.
#pragma once

#include <string>
#include <string_view>

namespace murmex::http {

// The standard reason phrase of `status`, or empty when the code has none.
std::string_view reason_phrase(int status);

// The code and its phrase, "404 Not Found"; "<unknown status code>" stands in
// for the phrase of a code without one ("599 <unknown status code>").
std::string status_text(int status);

}  // namespace murmex::http
