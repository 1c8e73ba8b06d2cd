#include "engines/onnx/moonshine.h"

#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/testing/test_files.h"
#include "engines/testing/engine_fixtures.h"
#include "engines/testing/fixture_models.h"

namespace murmex::engines {
namespace {

namespace fs = std::filesystem;
using murmex::test_support::ScratchDir;
using testing::messages_at;
using Ids = std::vector<std::int64_t>;

MoonshineModel moonshine_fixture(std::string_view variant) {
  return testing::load_fixture(load_moonshine, "moonshine/" + std::string(variant));
}

std::vector<float> audio(std::size_t samples) { return std::vector<float>(samples, 0.02f); }

// The fixture's script: Take, 5, a lone marker, the bytes C2 B5 (µ), g, daily, ".".
const Ids kScript{1, 3, 4, 5, 6, 7, 8, 9, 10};

TEST(Moonshine, TranscribesTheScriptWithinTheAudioBudget) {
  log::ScopedCapture capture;
  const MoonshineModel model = moonshine_fixture("base");
  EXPECT_EQ(model.encoder_input_names, std::vector<std::string>{"input_values"});
  EXPECT_EQ(model.decoder_input_names.size(), 3u + 32u);
  auto text = moonshine_transcribe(model, audio(32000));
  ASSERT_TRUE(text.ok()) << text.error().message();
  EXPECT_EQ(*text, "Take 5 \u00b5g daily.");
  EXPECT_EQ(capture->find("Transcribing 32000 samples (2.00s), max_length=12").size(), 1u);

  // Six tokens a second: one second stops the script after six tokens, and the
  // sequence holds the start token and the six.
  auto budgeted = moonshine_generate(model, audio(16000), 6);
  ASSERT_TRUE(budgeted.ok());
  EXPECT_EQ(*budgeted, Ids(kScript.begin(), kScript.begin() + 7));
  auto short_text = moonshine_transcribe(model, audio(16000));
  ASSERT_TRUE(short_text.ok());
  EXPECT_EQ(*short_text, "Take 5 \u00b5g");
  auto shortest = moonshine_transcribe(model, audio(1600));  // 0.1 s: one step
  ASSERT_TRUE(shortest.ok()) << shortest.error().message();
  EXPECT_EQ(*shortest, "Take");

  // 64 s is accepted with a budget of 384; the script still ends with its end token.
  capture->clear();
  auto longest = moonshine_transcribe(model, audio(1024000));
  ASSERT_TRUE(longest.ok()) << longest.error().message();
  EXPECT_EQ(*longest, "Take 5 \u00b5g daily.");
  EXPECT_EQ(capture->find("Transcribing 1024000 samples (64.00s), max_length=384").size(), 1u);

  // The masks go to graphs that declare them, and only to those.
  const MoonshineModel masked = moonshine_fixture("masked");
  EXPECT_EQ(masked.encoder_input_names, (std::vector<std::string>{"input_values", "attention_mask"}));
  auto with_masks = moonshine_transcribe(masked, audio(32000));
  ASSERT_TRUE(with_masks.ok()) << with_masks.error().message();
  EXPECT_EQ(*with_masks, "Take 5 \u00b5g daily.");
}

TEST(Moonshine, AudioOutsideTheAcceptedDurationsFails) {
  const MoonshineModel model = moonshine_fixture("base");
  struct Case {
    std::size_t samples;
    std::string message;
  };
  const Case cases[] = {
      {1599, "inference error: Audio duration must be between 0.1s and 64s, got 0.10s"},
      {1024001, "inference error: Audio duration must be between 0.1s and 64s, got 64.00s"},
      {0, "inference error: Audio duration must be between 0.1s and 64s, got 0.00s"},
  };
  for (const Case& c : cases) {
    auto result = moonshine_transcribe(model, audio(c.samples));
    ASSERT_FALSE(result.ok()) << c.samples;
    EXPECT_EQ(result.error().message(), c.message);
  }
}

TEST(Moonshine, EndTokenRepeatGuardAndBudget) {
  // The end token at the first step: only the start token, which is special.
  auto silent = moonshine_generate(moonshine_fixture("silent"), audio(16000), 6);
  ASSERT_TRUE(silent.ok());
  EXPECT_EQ(*silent, Ids{1});

  log::ScopedCapture capture;
  auto repeated = moonshine_generate(moonshine_fixture("repeat"), audio(16000 * 4), 24);
  ASSERT_TRUE(repeated.ok());
  EXPECT_EQ(*repeated, (Ids{1, 4, 4, 4, 4, 4, 4, 4, 4}));
  EXPECT_EQ(messages_at(*capture, log::Level::Warn),
            std::vector<std::string>{
                "Greedy decode: token [redacted: 1 chars] repeated 9 consecutive times, stopping"});

  // No budget, no decoder step.
  auto none = moonshine_generate(moonshine_fixture("base"), audio(16000), 0);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, Ids{1});
}

TEST(Moonshine, MissingFiles) {
  ScratchDir dir("moonshine");
  struct Case {
    const char* removed;
    std::size_t sessions_before;  // "Loading Moonshine ..." lines before the failure
  };
  for (const Case& c : {Case{"encoder_model.onnx", 0}, Case{"decoder_model_merged.onnx", 0}, Case{"tokenizer.json", 2}}) {
    log::ScopedCapture capture;
    EXPECT_EQ(testing::load_without(load_moonshine, "moonshine/base", dir.path(), c.removed).message(),
              "model not found: " + (dir / c.removed).string());
    std::size_t loading = 0;
    for (const std::string& message : messages_at(*capture, log::Level::Info)) loading += message.starts_with("Loading Moonshine");
    EXPECT_EQ(loading, c.sessions_before) << c.removed;
  }
}

TEST(MoonshineTokenizer, ReadsVocabularyAndSpecialIds) {
  auto tokenizer = parse_moonshine_tokenizer(R"({
    "added_tokens": [
      {"id": 0, "special": true}, {"id": 5, "special": false}, {"id": -1, "special": true},
      {"id": 2, "special": "true"}, {"special": true}, {"id": 3.0, "special": true},
      {"id": 1, "special": true, "id": 7}, 9, {"id": 0, "special": true}
    ],
    "model": {"type": "BPE", "merges": [["a", "b"]], "vocab": {
      "b": 1, "a": 1, "c": "x", "d": 2.0, "e": -3, "f": 4294967296, "g": {"x": 1}, "h": 4294967295, "-0": -0
    }}
  })");
  ASSERT_TRUE(tokenizer.ok()) << tokenizer.error().message();
  // Names in byte order; for id 1 the greater name stays.
  EXPECT_EQ(tokenizer->vocab, (std::unordered_map<std::uint32_t, std::string>{{1, "b"}, {4294967295u, "h"}, {0, "-0"}}));
  EXPECT_EQ(tokenizer->special_ids, (std::vector<std::uint32_t>{0, 7, 0}));  // a repeated key counts last

  // A later "model" replaces the earlier one; no added tokens, no special ids.
  auto replaced = parse_moonshine_tokenizer(R"({"model": {"vocab": {"x": 1}}, "model": {"vocab": {"y": 2}}})");
  ASSERT_TRUE(replaced.ok());
  EXPECT_EQ(replaced->vocab, (std::unordered_map<std::uint32_t, std::string>{{2, "y"}}));
  EXPECT_TRUE(replaced->special_ids.empty());

  // A byte-order mark ahead of the document is allowed.
  auto marked = parse_moonshine_tokenizer("\xEF\xBB\xBF{\"model\": {\"vocab\": {\"x\": 1}}}");
  ASSERT_TRUE(marked.ok()) << marked.error().message();
  EXPECT_EQ(marked->vocab, (std::unordered_map<std::uint32_t, std::string>{{1, "x"}}));

  struct Case {
    std::string text;
    std::string message_start;
  };
  const std::string none = "config error: No vocabulary found in tokenizer.json";
  const Case cases[] = {
      {R"({"added_tokens": []})", none},
      {R"({"model": {"merges": []}})", none},
      {R"({"model": {"vocab": ["a", "b"]}})", none},
      {R"({"model": {"vocab": {"a": "1", "b": "2"}}})", none},
      {R"({"model": {"vocab": {"a": 1}}, "model": 5})", none},
      {R"({"model": {"vocab": {"a": 1}, "vocab": null}})", none},
      {R"([{"model": {"vocab": {"a": 1}}}])", none},
      {R"("text")", none},
      {R"({"model": {"vocab": {"a": 1}}} x)", "config error: parse error at line 1, column 32: syntax error"},
      {"{\"model\":\n {\"vocab\": {\"a\": 1,}}}", "config error: parse error at line 2, column 20: syntax error"},
      {"", "config error: parse error at line 1, column 1: syntax error"},
      {"{\"model\": {\"vocab\": {\"\xFF\": 1}}}", "config error: parse error at line 1, column 23: syntax error"},
      {std::string(100000, '['), "config error: parse error at line 1, column 100001: syntax error"},
      {"\xEF\xBB\xBF{} x", "config error: parse error at line 1, column 7: syntax error - trailing characters"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{}", "config error: parse error at line 1, column 4: syntax error"},
  };
  for (const Case& c : cases) {
    auto bad = parse_moonshine_tokenizer(c.text);
    ASSERT_FALSE(bad.ok()) << c.text.substr(0, 60);
    EXPECT_EQ(bad.error().kind(), EngineError::Kind::Config);
    EXPECT_TRUE(bad.error().message().starts_with(c.message_start)) << bad.error().message();
    EXPECT_LE(bad.error().message().size(), 300u);
  }
}

TEST(MoonshineTokenizer, TokensToText) {
  MoonshineTokenizer tokenizer;
  tokenizer.vocab = {{0, "<unk>"}, {1, "<s>"},        {2, "</s>"},  {3, "<0xE4>"}, {4, "<0xBD>"},
                     {5, "<0xA0>"}, {6, "\xE2\x96\x81" "Hello"}, {7, "\xE2\x96\x81world"},
                     {8, "\xE2\x96\x81\xE2\x96\x81two"}, {9, "<|note|>"}};
  tokenizer.special_ids = {0, 1, 2};
  struct Case {
    Ids ids;
    std::string text;
  };
  const Case cases[] = {
      {{1, 6, 7, 2}, "Hello world"},              // the start token is special; one leading space goes
      {{1, 3, 4, 5}, "\xE4\xBD\xA0"},              // three byte tokens make one character
      {{3, 6}, "\xEF\xBF\xBD Hello"},              // a lone byte is U+FFFD
      {{8}, " two"},                               // only the first of two leading spaces goes
      {{6, 42, 9, 7}, "Hello<|note|> world"},      // no piece: dropped; not special: kept
      {{1}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(moonshine_tokens_to_text(tokenizer, c.ids), c.text);
}

}  // namespace
}  // namespace murmex::engines
