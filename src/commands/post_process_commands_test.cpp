// The post-processing settings commands through the in-process bridge over
// the simulated desktop: provider key, model and choice, the prompt list and
// its selection, the custom words, and where an API key may and may not show.
#include <gtest/gtest.h>

#include "commands/command_groups.h"
#include "commands/testing/catalogue_lines.h"
#include "commands/testing/pages.h"
#include "common/testing/log_capture.h"
#include "common/testing/test_files.h"
#include "settings/settings_service.h"
#include "text/testing/text_app.h"

namespace murmex::commands {
namespace {

using bridge::ReplyBody;
using settings::AppSettings;
using settings::LLMPrompt;
using test_support::err;
using test_support::ok;

class PostProcessCommandsTest : public ::testing::Test {
 protected:
  ReplyBody call(std::string name, std::string_view args = "{}") { return pages.call(std::move(name), args); }
  AppSettings stored() const { return settings::get_settings(*t.app); }
  void edit(const std::function<void(AppSettings&)>& change) { ASSERT_TRUE(settings::update_settings(*t.app, change)); }

  text::testing::TextApp t;
  test_support::Pages pages{*t.app};
};

TEST_F(PostProcessCommandsTest, ProviderSettersChangeOneEntryAndRefuseAnyIdNotInTheProviderList) {
  // A key or model stored under an id that no provider has does not make the id known.
  edit([](AppSettings& s) {
    s.post_process_api_keys["ghost"] = "k";
    s.post_process_models["ghost"] = "m";
  });
  const AppSettings before = stored();
  struct Refused {
    const char* command;
    const char* args;
    const char* error;
  };
  const Refused refused[] = {
      {"change_post_process_api_key_setting", R"({"providerId":"OpenAI","apiKey":"k"})", "Provider 'OpenAI' not found"},
      {"change_post_process_model_setting", R"({"providerId":"ghost","model":"m2"})", "Provider 'ghost' not found"},
      {"set_post_process_provider", R"({"providerId":" groq"})", "Provider ' groq' not found"},
      {"set_post_process_provider", R"({"providerId":""})", "Provider '' not found"},
      // Argument errors come before the provider check, the first argument's first.
      {"change_post_process_api_key_setting", R"({"apiKey":"k"})",
       "invalid args `providerId` for command `change_post_process_api_key_setting`: command "
       "change_post_process_api_key_setting missing required key providerId"},
      {"change_post_process_model_setting", R"({"providerId":"nobody","model":7})",
       "invalid args `model` for command `change_post_process_model_setting`: invalid type: integer `7`, expected "
       "a string"},
      {"set_post_process_provider", R"({"provider_id":"groq"})",
       "invalid args `providerId` for command `set_post_process_provider`: command set_post_process_provider "
       "missing required key providerId"},
  };
  for (const auto& c : refused) EXPECT_EQ(call(c.command, c.args), err(c.error)) << c.command << c.args;
  EXPECT_EQ(stored(), before);

  EXPECT_EQ(call("change_post_process_model_setting", R"({"providerId":"groq","model":"llama-3"})"), ok("null"));
  EXPECT_EQ(call("set_post_process_provider", R"({"providerId":"custom"})"), ok("null"));
  EXPECT_EQ(call("change_post_process_api_key_setting", R"({"providerId":"zai","apiKey":"first"})"), ok("null"));
  EXPECT_EQ(call("change_post_process_api_key_setting", R"({"providerId":"zai","apiKey":""})"), ok("null"));
  AppSettings expected = before;
  expected.post_process_models["groq"] = "llama-3";
  expected.post_process_provider_id = "custom";
  expected.post_process_api_keys["zai"] = "";  // an empty key is an entry, not a removal
  EXPECT_EQ(stored(), expected);
}

TEST_F(PostProcessCommandsTest, AnApiKeyIsStoredProtectedAndNeverRepliedAnnouncedOrLogged) {
  constexpr std::string_view kKey = "sk-live-0123456789abcdef";
  log::ScopedCapture log;
  // A key is no dictated content: not logged even when the user logs content.
  log::ScopedContentLogging content(true);
  EXPECT_EQ(call("change_post_process_api_key_setting", R"({"providerId":"openai","apiKey":"sk-live-0123456789abcdef"})"),
            ok("null"));
  EXPECT_EQ(stored().post_process_api_keys.at("openai"), kKey);

  // The pages see a mask, and sending the mask back keeps the key.
  const ReplyBody shown = call("get_app_settings");
  ASSERT_TRUE(shown.ok);
  EXPECT_EQ(shown.text.find(kKey), std::string::npos);
  EXPECT_NE(shown.text.find(R"("openai":"********")"), std::string::npos);
  EXPECT_EQ(call("change_post_process_api_key_setting", R"({"providerId":"openai","apiKey":"********"})"), ok("null"));
  EXPECT_EQ(stored().post_process_api_keys.at("openai"), kKey);

  t.app->stores().flush_all();
  const std::string on_disk = ::murmex::test_support::read_file(*settings::settings_store_path(*t.app));
  EXPECT_EQ(on_disk.find(kKey), std::string::npos);
  EXPECT_NE(on_disk.find("murmex-protected:v1:"), std::string::npos);
  for (const auto& event : t.events->events()) EXPECT_EQ(event.payload_json.find(kKey), std::string::npos) << event.name;
  for (const auto& record : log->records()) EXPECT_EQ(record.message.find(kKey), std::string::npos) << record.message;

  EXPECT_EQ(call("change_post_process_api_key_setting", R"({"providerId":"openai","apiKey":"sk-new"})"), ok("null"));
  EXPECT_EQ(stored().post_process_api_keys.at("openai"), "sk-new");
}

TEST_F(PostProcessCommandsTest, PromptsGetIdsThatNeverCollideAndTheSelectionFollowsDeletes) {
  const std::string default_id = stored().post_process_prompts.at(0).id;
  EXPECT_EQ(call("add_post_process_prompt", R"({"name":"Short","prompt":"Shorten ${output}"})"),
            ok(R"({"id":"prompt_1700000000000","name":"Short","prompt":"Shorten ${output}"})"));
  // A second prompt in the same millisecond gets the next free number.
  EXPECT_EQ(call("add_post_process_prompt", R"({"name":" Twin ","prompt":""})"),
            ok(R"({"id":"prompt_1700000000001","name":" Twin ","prompt":""})"));
  t.clock->advance(std::chrono::milliseconds(5));
  EXPECT_EQ(call("add_post_process_prompt", R"({"name":"Later","prompt":"p"})"),
            ok(R"({"id":"prompt_1700000000005","name":"Later","prompt":"p"})"));
  EXPECT_EQ(stored().post_process_selected_prompt_id, std::nullopt);  // adding does not select

  EXPECT_EQ(call("update_post_process_prompt", R"({"id":"prompt_1700000000001","name":"Twin","prompt":"q"})"),
            ok("null"));
  EXPECT_EQ(call("set_post_process_selected_prompt", R"({"id":"prompt_1700000000001"})"), ok("null"));
  const std::vector<LLMPrompt> four = stored().post_process_prompts;
  ASSERT_EQ(four.size(), 4u);
  EXPECT_EQ(four[2], (LLMPrompt{"prompt_1700000000001", "Twin", "q"}));

  struct Refused {
    const char* command;
    const char* args;
    const char* error;
  };
  const Refused refused[] = {
      {"update_post_process_prompt", R"({"id":"PROMPT_1700000000000","name":"n","prompt":"p"})",
       "Prompt with id 'PROMPT_1700000000000' not found"},
      {"set_post_process_selected_prompt", R"({"id":"prompt_1"})", "Prompt with id 'prompt_1' not found"},
      {"delete_post_process_prompt", R"({"id":" prompt_1700000000005"})",
       "Prompt with id ' prompt_1700000000005' not found"},
      {"update_post_process_prompt", R"({"id":"nope","name":"n"})",
       "invalid args `prompt` for command `update_post_process_prompt`: command update_post_process_prompt missing "
       "required key prompt"},
      {"add_post_process_prompt", R"({"name":null,"prompt":"p"})",
       "invalid args `name` for command `add_post_process_prompt`: invalid type: null, expected a string"},
  };
  for (const auto& c : refused) EXPECT_EQ(call(c.command, c.args), err(c.error)) << c.command << c.args;
  EXPECT_EQ(stored().post_process_prompts, four);
  EXPECT_EQ(stored().post_process_selected_prompt_id, "prompt_1700000000001");

  // Deleting the selected prompt selects the first one left; deleting another keeps the selection.
  EXPECT_EQ(call("delete_post_process_prompt", R"({"id":"prompt_1700000000001"})"), ok("null"));
  EXPECT_EQ(stored().post_process_selected_prompt_id, default_id);
  EXPECT_EQ(call("delete_post_process_prompt", R"({"id":"prompt_1700000000005"})"), ok("null"));
  EXPECT_EQ(stored().post_process_selected_prompt_id, default_id);
  EXPECT_EQ(call("delete_post_process_prompt", R"({"id":")" + default_id + R"("})"), ok("null"));
  EXPECT_EQ(stored().post_process_selected_prompt_id, "prompt_1700000000000");

  // The last prompt stays, whatever id is asked for.
  for (const char* id : {"prompt_1700000000000", "unknown"}) {
    EXPECT_EQ(call("delete_post_process_prompt", std::string(R"({"id":")") + id + R"("})"),
              err("Cannot delete the last prompt"))
        << id;
  }
  EXPECT_EQ(stored().post_process_prompts, (std::vector<LLMPrompt>{{"prompt_1700000000000", "Short", "Shorten ${output}"}}));
}

TEST_F(PostProcessCommandsTest, HandEditedDuplicatePromptIdsAreUpdatedFirstAndDeletedTogether) {
  edit([](AppSettings& s) {
    s.post_process_prompts = {{"a", "A1", "1"}, {"b", "B", "2"}, {"a", "A2", "3"}};
    s.post_process_selected_prompt_id = "a";
  });
  EXPECT_EQ(call("update_post_process_prompt", R"({"id":"a","name":"A","prompt":"x"})"), ok("null"));
  EXPECT_EQ(stored().post_process_prompts,
            (std::vector<LLMPrompt>{{"a", "A", "x"}, {"b", "B", "2"}, {"a", "A2", "3"}}));
  EXPECT_EQ(call("delete_post_process_prompt", R"({"id":"a"})"), ok("null"));
  EXPECT_EQ(stored().post_process_prompts, (std::vector<LLMPrompt>{{"b", "B", "2"}}));
  EXPECT_EQ(stored().post_process_selected_prompt_id, "b");
}

TEST_F(PostProcessCommandsTest, CustomWordsAreStoredExactlyAsSent) {
  EXPECT_EQ(call("update_custom_words", R"({"words":["stat","stat"," prn ","\u00e9t\u00e9"]})"), ok("null"));
  EXPECT_EQ(stored().custom_words, (std::vector<std::string>{"stat", "stat", " prn ", "\xC3\xA9t\xC3\xA9"}));
  EXPECT_EQ(call("update_custom_words", R"({"words":["a",1]})"),
            err("invalid args `words` for command `update_custom_words`: invalid type: integer `1`, expected a "
                "string"));
  EXPECT_EQ(call("update_custom_words", R"({"words":[]})"), ok("null"));
  EXPECT_TRUE(stored().custom_words.empty());
}

TEST(PostProcessCommandRows, CatalogueEntries) {
  const std::vector<std::string> expected = {
      "change_post_process_api_key_setting sync (provider_id: string, api_key: string) -> null | error",
      "change_post_process_model_setting sync (provider_id: string, model: string) -> null | error",
      "set_post_process_provider sync (provider_id: string) -> null | error",
      "add_post_process_prompt sync (name: string, prompt: string) -> LLMPrompt | error",
      "update_post_process_prompt sync (id: string, name: string, prompt: string) -> null | error",
      "delete_post_process_prompt sync (id: string) -> null | error",
      "set_post_process_selected_prompt sync (id: string) -> null | error",
      "update_custom_words sync (words: string[]) -> null | error",
      "check_apple_intelligence_available sync () -> bool",
  };
  EXPECT_EQ(test_support::catalogue_lines(post_process_rows()), expected);
}

}  // namespace
}  // namespace murmex::commands
