#include "engines/onnx/cohere.h"

#include <filesystem>
#include <fstream>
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

CohereModel cohere_fixture(std::string_view variant) { return testing::load_fixture(load_cohere, "cohere/" + std::string(variant)); }

std::vector<float> cohere_speech() { return std::vector<float>(16000, 0.01f); }

const std::string kEnglish = "Take two tablets, don't skip.";

CohereOptions language(std::optional<std::string> code) {
  CohereOptions options;
  options.language = std::move(code);
  return options;
}

TEST(Cohere, TranscribesInTheChosenLanguage) {
  const CohereModel model = cohere_fixture("base");
  EXPECT_EQ(model.encoder_input_name, "audio");
  EXPECT_EQ(model.end_of_text_id, 4u);  // looked up, not the default 3 (an ordinary piece here)
  EXPECT_NE(model.cache_buffers, nullptr);  // the caches handed back have a declared shape
  struct Case {
    std::optional<std::string> language;
    std::string text;
  };
  const Case cases[] = {
      {std::nullopt, kEnglish},
      {"auto", kEnglish},
      {"fr", kEnglish},  // no <|fr|> in the vocabulary: English
      {"en", kEnglish},
      {"de", "Nehmen Sie zwei Tabletten."},
      {"zh-Hant", "\u6bcf\u5929\u4e24\u7247\u3002"},  // 片 from three byte tokens
      {"zh-Hans", "\u6bcf\u5929\u4e24\u7247\u3002"},
  };
  for (const Case& c : cases) {
    log::ScopedCapture capture;
    auto result = cohere_transcribe(model, cohere_speech(), language(c.language));
    ASSERT_TRUE(result.ok()) << c.language.value_or("none") << ": " << result.error().message();
    EXPECT_EQ(result->text, c.text) << c.language.value_or("none");
    EXPECT_FALSE(result->segments.has_value());
    EXPECT_TRUE(messages_at(*capture, log::Level::Warn).empty());
  }

  // Translation is not supported: a warning, and the transcript.
  log::ScopedCapture capture;
  CohereOptions translate = language("de");
  translate.translate = true;
  auto translated = cohere_transcribe(model, cohere_speech(), translate);
  ASSERT_TRUE(translated.ok());
  EXPECT_EQ(translated->text, "Nehmen Sie zwei Tabletten.");
  EXPECT_EQ(messages_at(*capture, log::Level::Warn),
            std::vector<std::string>{"Cohere ONNX export does not support local translation; ignoring translate=true"});
}

TEST(Cohere, ModelVariants) {
  // Files in "onnx/" under their second names, and the decoder's alternative input names.
  // Its caches have no declared shape: ONNX Runtime allocates them.
  const CohereModel alternative = cohere_fixture("alternative");
  EXPECT_EQ(alternative.encoder_input_name, "input_features");
  EXPECT_EQ(alternative.cache_buffers, nullptr);
  auto result = cohere_transcribe(alternative, cohere_speech(), {});
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(result->text, kEnglish);

  // Without <|pnc|>: a warning and an eight-token prompt.
  log::ScopedCapture capture;
  auto no_pnc = cohere_transcribe(cohere_fixture("no_pnc"), cohere_speech(), {});
  ASSERT_TRUE(no_pnc.ok()) << no_pnc.error().message();
  EXPECT_EQ(no_pnc->text, kEnglish);
  EXPECT_EQ(messages_at(*capture, log::Level::Warn), std::vector<std::string>{"Prompt token not found in vocab: <|pnc|>"});

  // Without <|endoftext|>: id 3 ends decoding.
  const CohereModel no_end = cohere_fixture("no_end");
  EXPECT_EQ(no_end.end_of_text_id, 3u);
  auto ended = cohere_transcribe(no_end, cohere_speech(), {});
  ASSERT_TRUE(ended.ok()) << ended.error().message();
  EXPECT_EQ(ended->text, kEnglish);
}

TEST(Cohere, EmptyAudioRunsNothing) {
  const CohereModel model = cohere_fixture("base");
  const auto before = run_time_on_this_thread();
  auto result = cohere_transcribe(model, {}, {});
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->text, "");
  EXPECT_EQ(run_time_on_this_thread(), before);
}

TEST(Cohere, BudgetAndRepeatGuard) {
  CohereOptions three;
  three.max_tokens = 3;
  auto cut = cohere_transcribe(cohere_fixture("base"), cohere_speech(), three);  // <|en|>, Take, two
  ASSERT_TRUE(cut.ok());
  EXPECT_EQ(cut->text, "Take two");

  log::ScopedCapture capture;
  auto repeated = cohere_transcribe(cohere_fixture("repeat"), cohere_speech(), {});
  ASSERT_TRUE(repeated.ok()) << repeated.error().message();
  EXPECT_EQ(repeated->text, "two two two two two two two two");
  const std::vector<std::string> warnings = messages_at(*capture, log::Level::Warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].ends_with(" repeated 9 consecutive times, stopping")) << warnings[0];

  struct Case {
    std::size_t prompt;
    std::optional<std::uint64_t> max_tokens;
    std::uint64_t budget;
  };
  const Case cases[] = {
      {9, std::nullopt, 512}, {9, 2000, 1015}, {8, 1016, 1016}, {1024, 5, 0}, {1030, std::nullopt, 0}, {1, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(cohere_token_budget(c.prompt, c.max_tokens), c.budget) << c.prompt;
}

TEST(Cohere, LoadFailures) {
  ScratchDir dir("cohere");
  const auto touch = [&](const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
  };
  struct Case {
    std::vector<std::string> files;
    std::string missing;
  };
  const Case cases[] = {
      {{"cohere-encoder.int4.onnx", "cohere-decoder.int4.onnx", "tokens.txt"}, "cohere-encoder.int4.onnx"},
      {{"onnx/encoder_model.int8.onnx", "cohere-decoder.int4.onnx", "tokens.txt"}, "cohere-decoder.int4.onnx"},
      {{"cohere-encoder.int8.onnx", "onnx/cohere-decoder.int8.onnx"}, "vocabulary.txt"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir.path());
    for (const std::string& file : c.files) touch(dir / file);
    log::ScopedCapture capture;
    auto model = load_cohere(dir.path());
    ASSERT_FALSE(model.ok()) << c.missing;
    EXPECT_EQ(model.error().message(), "model not found: " + (dir / c.missing).string());
    EXPECT_TRUE(messages_at(*capture, log::Level::Info).empty());  // no session before all files are found
  }

  // A vocabulary without any prompt token: each one warned about, then a clean failure.
  fs::remove_all(dir.path());
  testing::copy_fixture_dir("cohere/base", dir.path());
  std::ofstream(dir / "tokens.txt") << "<unk> 0\n\xE2\x96\x81" "a 1\n";
  auto bare = load_cohere(dir.path());
  ASSERT_TRUE(bare.ok()) << bare.error().message();
  log::ScopedCapture capture;
  auto result = cohere_transcribe(*bare, cohere_speech(), {});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "inference error: None of the prompt tokens is in the vocabulary");
  EXPECT_EQ(messages_at(*capture, log::Level::Warn).size(), 9u);
}

TEST(CohereText, KeepsOrdinaryPieces) {
  const std::vector<std::string> vocab{" hello", "<|en|>", "<unk>", " world", " ",      "<pad>",
                                       "<0xE4>", "<0xBD>", "<0xA0>", " don",  " 't", "\xE2\x96\x81x"};
  struct Case {
    std::vector<std::int64_t> ids;
    std::string text;
  };
  const Case cases[] = {
      {{0, 1, 2, 3, 4}, "hello world"},      // control, unknown and blank pieces dropped
      {{6, 7, 8}, "\xE4\xBD\xA0"},           // byte tokens assembled
      {{9, 10}, "don't"},
      {{99, -1, 5}, ""},                     // beyond the vocabulary, negative, padding
      {{11}, "\xE2\x96\x81x"},               // texts are used as they are
  };
  for (const Case& c : cases) EXPECT_EQ(cohere_tokens_to_text(c.ids, vocab), c.text);
}

}  // namespace
}  // namespace murmex::engines
