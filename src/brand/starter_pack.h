// The starter phrase pack: seven generic example phrases compiled into the
// program. They seed an empty phrase library, and make the phrase set when no
// library is open (the headless mode). The brand record names the pack.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace murmex::brand {

struct StarterPhrase {
  std::string key;                   // the typed trigger, without its dot
  std::vector<std::string> aliases;  // spoken triggers, in order
  std::string expansion;

  bool operator==(const StarterPhrase&) const = default;
};

// The pack text of this build (CR LF line ends, as the pack file is kept).
std::string_view starter_pack_text();

// Reads a pack text: an object with "phrases" (required; each phrase exactly
// "key", "aliases" and "expansion"), an optional "comment" and any other
// member skipped; a member given twice is refused. Keys and aliases come back
// in lower case (full Unicode mapping); expansions untouched.
Result<std::vector<StarterPhrase>> parse_starter_pack_text(std::string_view text);

// Reads `text` or stops the process through fatal() with "invalid starter
// pack: {}": a pack that does not read is a defect of the build.
std::vector<StarterPhrase> load_starter_pack(std::string_view text);

// The compiled-in pack, read afresh on each call.
std::vector<StarterPhrase> parse_starter_pack();

}  // namespace murmex::brand
