// The SentencePiece word-start marker (U+2581) as the tests write it: spelled
// out byte by byte rather than taken from the decoder under test.
#pragma once

#include <string>

namespace murmex::engines::testing {

inline const std::string kMarker = "\xE2\x96\x81";

}  // namespace murmex::engines::testing
