// The chat-completion client of this edition and the clean-up of a model's reply.
#include "assist/llm_client.h"

#include <gtest/gtest.h>

#include "common/testing/http_test_server.h"

namespace murmex::assist {
namespace {

TEST(LlmClientTest, CompletionFailsWithoutSendingAnythingToTheProvider) {
  test_support::TestHttpServer provider;
  const ProviderEndpoint endpoint{provider.base_url() + "/v1", "sk-secret", "gpt-test"};
  const std::vector<PromptMessage> messages{{"system", "Clean this."}, {"user", "the transcript"}};
  for (const auto& structured : {std::optional<StructuredOutput>(), std::optional<StructuredOutput>(
                                                                        StructuredOutput{"cleaned", R"({"type":"object"})"})}) {
    auto reply = chat_completion(endpoint, messages, structured);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(),
              "External AI post-processing is not included in this edition. Text stays on this computer.");
  }
  EXPECT_EQ(provider.request_count(), 0u);
}

TEST(LlmClientTest, StripsOnlyTheZeroWidthCharactersAndTheByteOrderMark) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"a\u200Bb\u200Cc\u200Dd\uFEFFe", "abcde"},
      {"\uFEFF\u200B", ""},
      // Neighbours of the removed characters stay: the word joiner, the
      // left-to-right mark, a no-break space, an emoji joined by U+200D loses
      // only the joiner.
      {"x\u2060y\u200Ez\u00A0w", "x\u2060y\u200Ez\u00A0w"},
      {"\U0001F469\u200D\U0001F4BB", "\U0001F469\U0001F4BB"},
      // Bytes that are no UTF-8 pass through as they were.
      {"a\xFF\u200B" "b", "a\xFF" "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_invisible_chars(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace murmex::assist
