// The vocabulary of a Moonshine model, read from the tokenizer.json beside its
// two graphs: the id of every piece of "model"."vocab", and the ids of the added
// tokens marked special, which the text leaves out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engines/engine_error.h"

namespace murmex::engines {

struct MoonshineTokenizer {
  std::unordered_map<std::uint32_t, std::string> vocab;  // id -> piece
  std::vector<std::uint32_t> special_ids;                 // in file order, duplicates kept
};

// The file's text: one JSON value (`Config` with the parser's message, line and
// column otherwise). Vocabulary members are taken in byte order of their names,
// so when two names carry one id the greater name stays; values that are no
// non-negative integer below 2^32 are skipped. An empty or missing vocabulary is
// `Config` "No vocabulary found in tokenizer.json"; more than kMaxVocabId + 1
// vocabulary members are `Config` "tokenizer.json has more than {} vocabulary
// entries".
EngineResult<MoonshineTokenizer> parse_moonshine_tokenizer(std::string_view text);

// "tokenizer.json" in `model_dir`: `ModelNotFound` when nothing is there, `Io`
// when it cannot be read, then as above.
EngineResult<MoonshineTokenizer> load_moonshine_tokenizer(const std::filesystem::path& model_dir);

}  // namespace murmex::engines
