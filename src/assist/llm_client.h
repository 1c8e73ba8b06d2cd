// The chat-completion client that a dictation's post-processing step would
// call with the configured provider. This edition sends nothing to any
// language-model provider: the client fails before it opens a connection.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace murmex::assist {

struct ProviderEndpoint {
  std::string base_url;
  std::string api_key;
  std::string model;
};

struct PromptMessage {
  std::string role;
  std::string content;
};

// A structured-output request: the JSON schema the reply must follow.
struct StructuredOutput {
  std::string schema_name;
  std::string schema_json;
};

// The reply's text, no text, or a failure text. In this edition always the
// failure kNoExternalPostProcessing, before anything is sent.
Result<std::optional<std::string>> chat_completion(const ProviderEndpoint& provider,
                                                   const std::vector<PromptMessage>& messages,
                                                   const std::optional<StructuredOutput>& structured);

// The text without U+200B, U+200C, U+200D and U+FEFF, everything else kept in
// order: models put them in replies, and they would land in the user's field.
std::string strip_invisible_chars(std::string_view text);

}  // namespace murmex::assist
