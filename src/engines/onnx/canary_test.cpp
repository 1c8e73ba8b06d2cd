#include "engines/onnx/canary.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/testing/test_files.h"
#include "engines/decode/tokens.h"
#include "engines/testing/engine_fixtures.h"
#include "engines/testing/fixture_models.h"
#include "platform/testing/system_texts.h"

namespace murmex::engines {
namespace {

namespace fs = std::filesystem;
using murmex::test_support::ScratchDir;
using testing::messages_at;

CanaryModel canary_fixture(std::string_view variant) { return testing::load_fixture(load_canary, "canary/" + std::string(variant)); }

// The fixture's texts come from its prompt, not from the sound.
std::vector<float> speech() { return std::vector<float>(16000, 0.01f); }

bool starts_and_ends(const std::string& text, std::string_view start, std::string_view end) {
  return text.starts_with(start) && text.ends_with(end);
}

TEST(Canary, TranscribesAndTranslatesFromTheLanguagePrompt) {
  log::ScopedCapture capture;
  const CanaryModel flash = canary_fixture("flash");
  EXPECT_EQ(flash.variant, CanaryVariant::Flash);
  const std::vector<log::Record> loaded = capture->records();
  EXPECT_TRUE(std::any_of(loaded.begin(), loaded.end(), [](const log::Record& r) {
    return starts_and_ends(r.message, "Canary model loaded in ", "s (variant: Flash, vocab: 9999 tokens)");
  }));

  struct Case {
    std::string language;
    bool translate;
    std::string text;
  };
  const Case cases[] = {
      {"auto", false, "Take two tablets, twice daily."},  // en -> en; the generated <|en|> is left out
      {"en", false, "Take two tablets, twice daily."},
      {"de", true, "Take two tablets."},                 // source de, target en
      {"de", false, "Nehmen Sie zwei Tabletten."},
      {"fr", false, "Prenez deux comprim\u00e9s."},
      {"es", false, "Tome dos tabletas."},
  };
  for (const Case& c : cases) {
    auto result = canary_transcribe(flash, speech(), c.language, c.translate);
    ASSERT_TRUE(result.ok()) << c.language << ": " << result.error().message();
    EXPECT_EQ(result->text, c.text) << c.language << ' ' << c.translate;
    EXPECT_FALSE(result->segments.has_value());
  }

  // The larger model asks for inverse text normalisation, and knows Italian.
  const CanaryModel v2 = canary_fixture("v2");
  EXPECT_EQ(v2.variant, CanaryVariant::V2);
  auto en = canary_transcribe(v2, speech(), "en", false);
  ASSERT_TRUE(en.ok()) << en.error().message();
  EXPECT_EQ(en->text, "Take 2 tablets, twice daily.");
  auto it = canary_transcribe(v2, speech(), "it", false);
  ASSERT_TRUE(it.ok()) << it.error().message();
  EXPECT_EQ(it->text, "Prenda 2 compresse.");
}

TEST(Canary, UnknownLanguagesFailAndLeaveTheModelUsable) {
  const CanaryModel flash = canary_fixture("flash");
  for (const auto& [language, token] : {std::pair<std::string, std::string>{"it", "<|it|>"}, {"", "<||>"}}) {
    auto result = canary_transcribe(flash, speech(), language, false);
    ASSERT_FALSE(result.ok()) << language;
    EXPECT_EQ(result.error().kind(), EngineError::Kind::Config);
    EXPECT_EQ(result.error().message(), "config error: Prompt token not found in vocabulary: " + token);
  }
  auto after = canary_transcribe(flash, speech(), "en", false);
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after->text, "Take two tablets, twice daily.");
}

TEST(Canary, TranscriptReachesTheLogOnlyWithContentLogging) {
  const CanaryModel flash = canary_fixture("flash");
  for (bool log_content : {false, true}) {
    log::ScopedCapture capture;
    auto result = canary_transcribe(flash, speech(), "en", false, log_content);
    ASSERT_TRUE(result.ok());
    const std::vector<std::string> info = messages_at(*capture, log::Level::Info);
    ASSERT_FALSE(info.empty());
    const std::string expected_end =
        log_content ? ": \"Take two tablets, twice daily.\"" : ": [redacted: 30 chars]";
    EXPECT_TRUE(starts_and_ends(info.back(), "Transcription completed in ", expected_end)) << info.back();
    if (!log_content) {
      for (const log::Record& record : capture->records())
        EXPECT_EQ(record.message.find("tablets"), std::string::npos) << record.message;
    }
  }
}

TEST(Canary, RepeatGuardAndStepBudget) {
  // The same ordinary token forever: eight copies, then the guard.
  log::ScopedCapture capture;
  const CanaryModel repeat = canary_fixture("repeat");
  auto repeated = canary_transcribe(repeat, speech(), "en", false);
  ASSERT_TRUE(repeated.ok()) << repeated.error().message();
  EXPECT_EQ(repeated->text, "two two two two two two two two");
  const std::vector<std::string> warnings = messages_at(*capture, log::Level::Warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(starts_and_ends(warnings[0], "Greedy decode: token ", " repeated 9 consecutive times, stopping"));
  EXPECT_EQ(capture->find("Decode stopped at step 8").size(), 1u);

  // Never the end token and never a repeat: 1024 tokens less the nine of the prompt.
  capture->clear();
  const CanaryModel endless = canary_fixture("endless");
  auto long_run = canary_transcribe(endless, speech(), "en", false);
  ASSERT_TRUE(long_run.ok()) << long_run.error().message();
  EXPECT_EQ(std::count(long_run->text.begin(), long_run->text.end(), ' ') + 1, 1015);
  EXPECT_TRUE(long_run->text.starts_with("so on so on"));
  EXPECT_EQ(capture->find("Starting autoregressive decode with 9 prompt tokens, max_steps=1015").size(), 1u);
  for (const std::string& message : messages_at(*capture, log::Level::Debug)) {
    EXPECT_FALSE(message.starts_with("Decode stopped")) << message;
  }
}

TEST(Canary, LoadAndRunFailures) {
  ScratchDir dir("canary");
  auto missing = load_canary(dir / "absent");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "model not found: " + (dir / "absent").string());

  const fs::path copy = dir / "copy";
  EXPECT_EQ(testing::load_without(load_canary, "canary/flash", copy, "nemo128.onnx").message(),
            "inference error: File at `" + (copy / "nemo128.onnx").string() + "` does not exist");
  EXPECT_EQ(testing::load_without(load_canary, "canary/flash", copy, "vocab.txt").message(),
            "config error: Failed to read vocab file: cannot open " + (copy / "vocab.txt").string() + ": " +
                murmex::test_support::missing_file_text());

  struct Case {
    const char* variant;
    std::string message;
  };
  const Case cases[] = {
      {"no_encoder_mask", "inference error: Missing encoder_mask output"},
      {"no_hidden_states", "inference error: Missing decoder_hidden_states output"},
      {"no_mems", "inference error: Decoder model missing 'decoder_mems' input"},
      {"mems_3d", "inference error: Expected 4D decoder_mems, got 3D"},
      {"mems_dynamic", "inference error: decoder_mems has dynamic num_layers (-1) or hidden_dim (5); expected fixed"},
  };
  for (const Case& c : cases) {
    const CanaryModel model = canary_fixture(c.variant);
    auto result = canary_transcribe(model, speech(), "en", false);
    ASSERT_FALSE(result.ok()) << c.variant;
    EXPECT_EQ(result.error().message(), c.message);
  }
}

TEST(CanaryVocab, ReadsStrictly) {
  auto vocab = parse_canary_vocab("<|endoftext|> 3\n\xE2\x96\x81the 7\na b 5\r\n\n  x\xE2\x80\x83 -2  \nfoo 8\nfoo 9\nbar 9\n");
  ASSERT_TRUE(vocab.ok()) << vocab.error().message();
  EXPECT_EQ(vocab->eos_id, 3);
  EXPECT_EQ(vocab->token_to_id.at("\xE2\x96\x81the"), 7);  // the marker is kept
  EXPECT_EQ(vocab->id_to_token.at(5), "a b");                // split at the last space
  EXPECT_EQ(vocab->token_to_id.at("x\xE2\x80\x83"), -2);      // only U+0020 separates; the line is trimmed
  EXPECT_EQ(vocab->token_to_id.at("foo"), 9);                // the later line wins for the text...
  EXPECT_EQ(vocab->id_to_token.at(8), "foo");                // ...and each id keeps its own text
  EXPECT_EQ(vocab->id_to_token.at(9), "bar");

  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"nospace\n<|endoftext|> 1\n", "config error: Invalid vocab line 1: missing space separator"},
      {"<|endoftext|> 1\n\n\nx 1e3\n", "config error: Invalid token ID on line 4: invalid digit found in string"},
      {"<|endoftext|> 1\nx 99999999999999999999\n",
       "config error: Invalid token ID on line 2: number too large to fit in target type"},
      {"<|endoftext|> 1\nx -99999999999999999999\n",
       "config error: Invalid token ID on line 2: number too small to fit in target type"},
      {"<|endoftext|> 1\nx +\n", "config error: Invalid token ID on line 2: invalid digit found in string"},
      {"a 1\nb 2\n", "config error: Vocabulary missing required <|endoftext|> token"},
      {"", "config error: Vocabulary missing required <|endoftext|> token"},
  };
  for (const Case& c : cases) {
    auto bad = parse_canary_vocab(c.text);
    ASSERT_FALSE(bad.ok()) << c.text;
    EXPECT_EQ(bad.error().message(), c.message) << c.text;
  }

  // A line count past any real vocabulary is refused, even when the lines repeat.
  std::string huge = "<|endoftext|> 0\n";
  for (std::size_t i = 0; i <= kMaxVocabId; ++i) huge += "a 1\n";
  auto too_long = parse_canary_vocab(huge);
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error().message(), "config error: Vocabulary has more than 1000001 tokens");

  // Not UTF-8: a read failure.
  ScratchDir dir("canary_vocab");
  std::ofstream(dir / "vocab.txt", std::ios::binary) << "<|endoftext|> 1\n\xFF 2\n";
  auto latin1 = read_canary_vocab(dir / "vocab.txt");
  ASSERT_FALSE(latin1.ok());
  EXPECT_EQ(latin1.error().message(), "config error: Failed to read vocab file: stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace murmex::engines
