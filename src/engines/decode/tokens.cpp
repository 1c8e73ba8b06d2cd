#include "engines/decode/tokens.h"

#include <algorithm>
#include <variant>

#include "common/log.h"
#include "common/number_parse.h"
#include "common/unicode.h"
#include "common/utf8_path.h"
#include "engines/decode/sentencepiece.h"
#include "engines/model_files.h"

namespace murmex::engines {
namespace {

constexpr const char* kTokensLogTarget = "murmex_engines::decode::tokens";

// Where the last White_Space character of `text` starts, or npos.
std::size_t last_white_space(std::string_view text) {
  std::size_t found = std::string_view::npos;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t here = pos;
    if (unicode::is_white_space(unicode::next_code_point(text, pos))) found = here;
  }
  return found;
}

// Its byte length, so the id starts right after it.
std::size_t code_point_length(std::string_view text, std::size_t at) {
  std::size_t pos = at;
  unicode::next_code_point(text, pos);
  return pos - at;
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t newline = text.find('\n', start);
    if (newline == std::string_view::npos) {
      lines.push_back(text.substr(start));  // a last line without LF keeps any CR
      break;
    }
    std::string_view line = text.substr(start, newline - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = newline + 1;
  }
  return lines;
}

TokenMap parse_tokens_map(std::string_view text) {
  TokenMap map;
  for (std::string_view raw : split_lines(text)) {
    const std::string_view line = unicode::trim(raw);
    if (line.empty()) continue;
    const std::size_t split = last_white_space(line);
    if (split == std::string_view::npos) continue;
    const auto id = parse_i64(line.substr(split + code_point_length(line, split)));
    if (!id) continue;
    map.insert_or_assign(*id, std::string(line.substr(0, split)));
  }
  return map;
}

EngineResult<TokenMap> load_tokens_map(const std::filesystem::path& path) {
  MURMEX_ENGINE_TRY(const std::string text, read_model_text(path));
  TokenMap map = parse_tokens_map(text);
  LOG_INFO(kTokensLogTarget, "Loaded {} tokens from {}", map.size(), utf8_path(path));
  return map;
}

EngineResult<VocabList> parse_vocab_list(std::string_view text) {
  struct Entry {
    std::string_view token;
    std::uint64_t id;
  };
  std::vector<Entry> entries;
  VocabList vocab;
  std::uint64_t highest = 0;
  for (std::string_view raw : split_lines(text)) {
    const std::string_view line = unicode::trim_end(raw);
    const std::size_t first_space = line.find(' ');
    if (first_space == std::string_view::npos) continue;  // one field only
    const std::string_view token = line.substr(0, first_space);
    std::string_view rest = line.substr(first_space + 1);
    const std::string_view id_field = rest.substr(0, rest.find(' '));
    const auto id = parse_u64(id_field);
    if (!id) continue;
    const std::uint64_t value = *id;
    if (value > kMaxVocabId) {
      return EngineError::config("vocabulary id {} exceeds the limit of {}", value, kMaxVocabId);
    }
    if (token == "<blk>") vocab.blank_id = static_cast<std::uint32_t>(value);
    highest = std::max(highest, value);
    entries.push_back({token, value});
  }
  vocab.tokens.assign(static_cast<std::size_t>(highest) + 1, std::string());
  for (const Entry& entry : entries) vocab.tokens[static_cast<std::size_t>(entry.id)] = replace_word_marker(entry.token);
  return vocab;
}

EngineResult<VocabList> load_vocab_list(const std::filesystem::path& path) {
  MURMEX_ENGINE_TRY(const std::string text, read_model_text(path));
  MURMEX_ENGINE_TRY(VocabList vocab, parse_vocab_list(text));
  LOG_INFO(kTokensLogTarget, "Loaded {} vocab tokens from {}", vocab.tokens.size(), utf8_path(path));
  return vocab;
}

TokenIndex build_token_index(std::span<const std::string> tokens) {
  TokenIndex index;
  for (std::size_t id = 0; id < tokens.size(); ++id) {
    if (!tokens[id].empty()) index.insert_or_assign(tokens[id], static_cast<std::uint32_t>(id));
  }
  return index;
}

std::vector<std::string_view> ids_to_pieces(std::span<const std::uint64_t> ids, std::span<const std::string> tokens) {
  std::vector<std::string_view> pieces;
  pieces.reserve(ids.size());
  for (std::uint64_t id : ids) {
    if (id >= tokens.size()) continue;
    const std::string& text = tokens[static_cast<std::size_t>(id)];
    if (text == "<unk>") continue;
    pieces.push_back(text);
  }
  return pieces;
}

}  // namespace murmex::engines
