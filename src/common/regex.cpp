#define PCRE2_CODE_UNIT_WIDTH 8
#include "common/regex.h"

#include <pcre2.h>

namespace murmex {
namespace {

struct MatchData {
  explicit MatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
  ~MatchData() { pcre2_match_data_free(data); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
  pcre2_match_data* data;
};

std::size_t utf8_length_at(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return std::min(n, text.size() - pos);
}

}  // namespace

Result<Regex> Regex::compile(std::string_view pattern, unsigned flags) {
  std::uint32_t options = PCRE2_UTF | PCRE2_UCP;
  if (flags & kCaseless) options |= PCRE2_CASELESS;
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                                   &error_code, &error_offset, nullptr);
  if (code == nullptr) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error_code, message, sizeof message);
    return make_error("{} at offset {}", reinterpret_cast<const char*>(message), error_offset);
  }
  // JIT is only a speed-up: where it is unavailable the interpreter runs.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  return Regex(std::shared_ptr<pcre2_code>(code, pcre2_code_free));
}

std::vector<Regex::Span> Regex::find_all(std::string_view text) const {
  std::vector<Span> spans;
  MatchData match(code_.get());
  if (match.data == nullptr) return spans;
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  std::size_t pos = 0;
  std::uint32_t options = 0;  // the first call checks the UTF-8, later ones need not
  while (pos <= text.size()) {
    const int rc = pcre2_match(code_.get(), subject, text.size(), pos, options, match.data, nullptr);
    if (rc < 0) break;  // no match, invalid UTF-8 or a resource limit: no more matches
    options = PCRE2_NO_UTF_CHECK;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.data);
    const std::size_t start = ovector[0], end = ovector[1];
    if (end < start) break;  // \K tricks could report such a span; the patterns here never do
    spans.emplace_back(start, end);
    if (end > pos) {
      pos = end;
    } else {
      // An empty match: step over one character so the search moves on.
      if (end >= text.size()) break;
      pos = end + utf8_length_at(text, end);
    }
  }
  return spans;
}

std::string Regex::replace_all(std::string_view text, std::string_view with) const {
  const auto spans = find_all(text);
  if (spans.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (const auto& [start, end] : spans) {
    out.append(text.substr(copied, start - copied));
    out.append(with);
    copied = end;
  }
  out.append(text.substr(copied));
  return out;
}

std::string regex_escape(std::string_view literal) {
  std::string out;
  out.reserve(literal.size() * 2);
  for (char c : literal) {
    const auto u = static_cast<unsigned char>(c);
    const bool plain = u >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!plain) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace murmex
