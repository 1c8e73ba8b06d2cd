// The plain-text vocabularies of the ONNX engines: tokens.txt ("text id" per
// line, read into an id -> text map) and vocab.txt ("text id" per line, read into
// a list indexed by id), the reverse index, and ids to pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engines/engine_error.h"

namespace murmex::engines {

using TokenMap = std::unordered_map<std::int64_t, std::string>;

struct VocabList {
  std::vector<std::string> tokens;  // indexed by id; ids no line names hold ""
  std::optional<std::uint32_t> blank_id;  // the id of "<blk>"
};

using TokenIndex = std::unordered_map<std::string, std::uint32_t>;

// vocab.txt is sized by its highest id; a higher id than this is refused with
// `Config` instead of asking for a list that large (a million empty entries
// already take some 32 MiB). Real vocabularies stay far below: the largest in
// use has about 250 thousand entries.
inline constexpr std::uint64_t kMaxVocabId = 1'000'000;

// tokens.txt: each line trimmed, split at its last whitespace into text and a
// signed id; malformed lines are skipped. A read failure is `Io`.
EngineResult<TokenMap> load_tokens_map(const std::filesystem::path& path);
TokenMap parse_tokens_map(std::string_view text);

// vocab.txt: trailing whitespace dropped, split at every space; the first field
// is the text (word marker replaced by a space), the second an unsigned id;
// malformed lines are skipped. A read failure is `Io`, an id above kMaxVocabId `Config`.
EngineResult<VocabList> load_vocab_list(const std::filesystem::path& path);
EngineResult<VocabList> parse_vocab_list(std::string_view text);

// Every non-empty text to its position (the later one when a text repeats).
TokenIndex build_token_index(std::span<const std::string> tokens);

// The texts of `ids`, in order; ids beyond the list and "<unk>" are left out.
std::vector<std::string_view> ids_to_pieces(std::span<const std::uint64_t> ids, std::span<const std::string> tokens);

// The lines of a text file: cut at LF, a CR before the LF dropped, a last line
// without LF kept, nothing after a final LF.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace murmex::engines
