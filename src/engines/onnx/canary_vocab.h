// The vocabulary of a Canary model (its vocab.txt: "text id" per line, split at
// the last space), read strictly: a malformed line fails the load.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engines/engine_error.h"

namespace murmex::engines {

struct CanaryVocab {
  std::unordered_map<std::string, std::int64_t> token_to_id;
  std::unordered_map<std::int64_t, std::string> id_to_token;  // the text as read, word marker kept
  std::int64_t eos_id = 0;                                     // "<|endoftext|>"
};

// Every failure is `Config`: "Invalid vocab line {n}: missing space separator",
// "Invalid token ID on line {n}: {reason}", "Vocabulary missing required
// <|endoftext|> token", and "Vocabulary has more than {} tokens" past
// kMaxVocabId + 1 lines. A later line with the same text or id replaces the
// earlier entry of that map.
EngineResult<CanaryVocab> parse_canary_vocab(std::string_view text);

// A read failure is `Config` "Failed to read vocab file: {}".
EngineResult<CanaryVocab> read_canary_vocab(const std::filesystem::path& path);

}  // namespace murmex::engines
