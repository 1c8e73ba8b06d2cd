// The files of a Moonshine streaming model besides its five components:
// "streaming_config.json" (dimensions and special ids) and "tokenizer.bin"
// (the token table in a compact length-prefixed form), and the rule that turns
// the engine's token ids into the transcript.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engines/engine_error.h"

namespace murmex::engines {

struct StreamingConfig {
  std::uint64_t max_seq_len = 448;
  std::uint64_t encoder_dim = 0;
  std::uint64_t decoder_dim = 0;
  std::uint64_t depth = 0;
  std::uint64_t nheads = 0;
  std::uint64_t head_dim = 0;
  std::uint64_t vocab_size = 0;
  std::uint64_t bos_id = 0;
  std::uint64_t eos_id = 0;
  std::uint64_t d_model_frontend = 0;
  std::uint64_t c1 = 0;
};

// The largest value a dimension of the configuration may have. Real models stay
// far below (a vocabulary of 32768, dimensions of a few hundred); the engine
// sizes its frontend state from these values before any model output bounds
// them, so a hostile file must not ask for more.
inline constexpr std::uint64_t kMaxStreamingDimension = 1u << 17;

// The file's text: one JSON value, else `Config` with the parser's message and
// position. Keys that are missing, no integer, a floating-point number or an
// integer beyond the signed 64-bit range keep their defaults (a max_seq_len of
// 0 too); a negative integer is taken as its unsigned 64-bit form. `Config`
// "Invalid streaming config: depth, decoder_dim, and vocab_size must be > 0"
// when one of those is 0, and "Invalid streaming config: {key} is {value},
// above the limit of {limit}" for a dimension beyond kMaxStreamingDimension.
EngineResult<StreamingConfig> parse_streaming_config(std::string_view text);

// "streaming_config.json" in `model_dir`: `ModelNotFound` when it is missing,
// `Io` when it cannot be read as UTF-8 text, then as above.
EngineResult<StreamingConfig> load_streaming_config(const std::filesystem::path& model_dir);

// The token table: an entry's id is its position; entries are raw bytes.
using StreamingTokens = std::vector<std::string>;

// Entries up to the end or up to an entry cut off by the end; `Config` "No
// tokens found in tokenizer.bin" when there is none, and "tokenizer.bin holds
// more than {} tokens" past kMaxVocabId + 1 entries.
EngineResult<StreamingTokens> parse_streaming_tokenizer(std::string_view bytes);

// "tokenizer.bin" in `model_dir`: `ModelNotFound`, `Io`, then as above.
EngineResult<StreamingTokens> load_streaming_tokenizer(const std::filesystem::path& model_dir);

// The transcript of the engine's ids: ids beyond the table, empty entries and
// special entries ("<...>" of at least 3 bytes) are left out, the rest joined as
// bytes, decoded as UTF-8 (invalid sequences become U+FFFD), word markers made
// spaces, and white space trimmed at both ends.
std::string moonshine_streaming_text(const StreamingTokens& tokens, std::span<const std::int64_t> ids);

}  // namespace murmex::engines
