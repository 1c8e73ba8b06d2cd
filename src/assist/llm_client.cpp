#include "assist/llm_client.h"

#include "assist/edition.h"
#include "common/unicode.h"

namespace murmex::assist {

Result<std::optional<std::string>> chat_completion(const ProviderEndpoint&, const std::vector<PromptMessage>&,
                                                   const std::optional<StructuredOutput>&) {
  return Error{std::string(kNoExternalPostProcessing)};
}

std::string strip_invisible_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = unicode::next_code_point(text, pos);
    if (c == 0x200B || c == 0x200C || c == 0x200D || c == 0xFEFF) continue;
    out.append(text.substr(start, pos - start));
  }
  return out;
}

}  // namespace murmex::assist
