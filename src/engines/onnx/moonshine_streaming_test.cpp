#include "engines/onnx/moonshine_streaming.h"

#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/testing/test_files.h"
#include "common/utf8_path.h"
#include "engines/decode/tokens.h"
#include "engines/testing/engine_fixtures.h"
#include "engines/testing/fixture_models.h"

namespace murmex::engines {
namespace {

namespace fs = std::filesystem;
using murmex::test_support::ScratchDir;
using testing::fixture_path;
using testing::messages_at;
using Ids = std::vector<std::int64_t>;

MoonshineStreamingModel moonshine_streaming_fixture(std::string_view variant) {
  return testing::load_fixture(load_moonshine_streaming, "moonshine_streaming/" + std::string(variant));
}

// The fixture's audio code (tools/fixtures/moonshine_streaming_fixtures.py):
// each token holds a slot of 2520 samples at the level id / 64.
std::vector<float> saying(const Ids& ids, std::size_t extra = 0) {
  std::vector<float> samples;
  for (std::int64_t id : ids) samples.insert(samples.end(), 2520, static_cast<float>(id) / 64.0f);
  samples.insert(samples.end(), extra, 0.0f);
  return samples;
}

const Ids kTakeTwoTabletsDaily{3, 4, 5, 6, 7, 8};

TEST(MoonshineStreaming, TranscribesWhatTheAudioSays) {
  log::ScopedCapture capture;
  const fs::path dir = fixture_path("moonshine_streaming/base");
  const MoonshineStreamingModel model = moonshine_streaming_fixture("base");
  std::vector<std::string> expected_log;
  for (const char* name : {"frontend", "encoder", "adapter", "cross_kv", "decoder_kv"})
    expected_log.push_back("Loading streaming model component: " + (dir / (std::string(name) + ".ort")).string());
  expected_log.push_back("Loaded streaming model from " + dir.string());
  std::vector<std::string> ours;
  for (const std::string& message : messages_at(*capture, log::Level::Info))
    if (message.starts_with("Loading streaming") || message.starts_with("Loaded streaming")) ours.push_back(message);
  EXPECT_EQ(ours, expected_log);
  EXPECT_EQ(model.config.max_seq_len, 448u);  // absent from the file
  EXPECT_EQ(model.tokens.size(), 15u);

  // 15120 samples: eleven chunks of 1280 and one of 1040, with carried samples
  // between them; the frontend's state must come back every time.
  struct Case {
    Ids said;
    std::string text;
  };
  const Case cases[] = {
      {kTakeTwoTabletsDaily, "Take two tablets daily."},
      {{3, 9, 10, 8}, "Take caf\u00e9."},  // a piece ending inside a UTF-8 sequence, then its last byte
  };
  for (const Case& c : cases) {
    auto ids = moonshine_streaming_transcribe(model, saying(c.said));
    ASSERT_TRUE(ids.ok()) << ids.error().message();
    EXPECT_EQ(*ids, c.said);
    EXPECT_EQ(moonshine_streaming_text(model.tokens, *ids), c.text);
  }

  // The same model as plain ONNX files, and with a frontend state handed back
  // two values short (the rest must be zeros).
  for (const char* variant : {"onnx", "short_conv"}) {
    auto ids = moonshine_streaming_transcribe(moonshine_streaming_fixture(variant), saying(kTakeTwoTabletsDaily));
    ASSERT_TRUE(ids.ok()) << variant << ": " << ids.error().message();
    EXPECT_EQ(*ids, kTakeTwoTabletsDaily) << variant;
  }
}

TEST(MoonshineStreaming, ShortAudio) {
  const MoonshineStreamingModel model = moonshine_streaming_fixture("base");
  // Nothing to feed: no component runs.
  const auto before = run_time_on_this_thread();
  auto empty = moonshine_streaming_transcribe(model, {});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(run_time_on_this_thread(), before);

  // Too short for a feature frame: the frontend alone runs (this model's encoder
  // would fail on any frame).
  auto no_frame = moonshine_streaming_transcribe(moonshine_streaming_fixture("misaligned"), std::vector<float>(50, 0.1f));
  ASSERT_TRUE(no_frame.ok()) << no_frame.error().message();
  EXPECT_TRUE(no_frame->empty());

  // 3000 samples reach the frontend as 1280, 1280 and 440; the budget is two tokens.
  auto three_chunks = moonshine_streaming_transcribe(model, saying({3}, 480));
  ASSERT_TRUE(three_chunks.ok()) << three_chunks.error().message();
  EXPECT_EQ(*three_chunks, Ids{3});
}

TEST(MoonshineStreaming, BudgetAndRepeatGuard) {
  struct Case {
    const char* variant;
    std::size_t samples;
    std::size_t tokens;
  };
  const Case cases[] = {
      {"chatter", 16000, 7},    // ceil(1 s x 6.5)
      {"chatter", 160000, 65},
      {"short_chatter", 16000, 5},  // max_seq_len 5
  };
  for (const Case& c : cases) {
    auto ids = moonshine_streaming_transcribe(moonshine_streaming_fixture(c.variant), std::vector<float>(c.samples, 0.05f));
    ASSERT_TRUE(ids.ok()) << ids.error().message();
    ASSERT_EQ(ids->size(), c.tokens) << c.variant << ' ' << c.samples;
    for (std::size_t i = 0; i < ids->size(); ++i) EXPECT_EQ((*ids)[i], i % 2 == 0 ? 3 : 4);  // never the end token
  }

  log::ScopedCapture capture;
  auto repeated = moonshine_streaming_transcribe(moonshine_streaming_fixture("repeat"), std::vector<float>(48000, 0.05f));
  ASSERT_TRUE(repeated.ok());
  EXPECT_EQ(*repeated, Ids(8, 4));
  EXPECT_EQ(messages_at(*capture, log::Level::Warn),
            std::vector<std::string>{
                "Greedy decode: token [redacted: 1 chars] repeated 9 consecutive times, stopping"});
}

TEST(MoonshineStreaming, RunFailures) {
  auto misaligned = moonshine_streaming_transcribe(moonshine_streaming_fixture("misaligned"), saying(kTakeTwoTabletsDaily));
  ASSERT_FALSE(misaligned.ok());
  // 15120 samples make 210 frames of 72; this encoder returns one fewer.
  EXPECT_EQ(misaligned.error().message(), "inference error: Encoder window misaligned: start=0, new_frames=210, total=209");

  auto short_logits = moonshine_streaming_transcribe(moonshine_streaming_fixture("wide_vocab"), saying(kTakeTwoTabletsDaily));
  ASSERT_FALSE(short_logits.ok());
  EXPECT_EQ(short_logits.error().message(),
            "inference error: Output logits of shape [1, 15] holds fewer values than vocab_size");
}

TEST(MoonshineStreaming, LoadFailures) {
  // Both frontend files: the .ort one is opened (the .onnx one is no model).
  log::ScopedCapture capture;
  const MoonshineStreamingModel both = moonshine_streaming_fixture("both");
  EXPECT_EQ(capture
                ->find("Loading streaming model component: " +
                       utf8_path(fixture_path("moonshine_streaming/both") / "frontend.ort"))
                .size(),
            1u);

  ScratchDir dir("streaming");
  struct Case {
    std::string removed;
    std::string message;
    std::size_t components_opened;
  };
  const Case cases[] = {
      {"frontend.onnx", "model not found: " + (dir / "frontend.ort").string(), 0},
      {"cross_kv.onnx", "model not found: " + (dir / "cross_kv.ort").string(), 3},
      {"streaming_config.json", "model not found: " + (dir / "streaming_config.json").string(), 0},
      {"tokenizer.bin", "model not found: " + (dir / "tokenizer.bin").string(), 5},
  };
  for (const Case& c : cases) {
    capture->clear();
    EXPECT_EQ(testing::load_without(load_moonshine_streaming, "moonshine_streaming/onnx", dir.path(), c.removed).message(),
              c.message);
    std::size_t opened = 0;
    for (const std::string& message : messages_at(*capture, log::Level::Info)) opened += message.starts_with("Loading streaming");
    EXPECT_EQ(opened, c.components_opened) << c.message;
  }

  struct FileCase {
    std::string config;
    EngineError::Kind kind;
    std::string message_start;
  };
  const FileCase files[] = {
      {"{\"depth\": 2,", EngineError::Kind::Config, "config error: parse error at line 1, column 13: syntax error"},
      {"{\"depth\": \"\xFF\"}", EngineError::Kind::Io, "stream did not contain valid UTF-8"},
      {"[]", EngineError::Kind::Config,
       "config error: Invalid streaming config: depth, decoder_dim, and vocab_size must be > 0"},
  };
  for (const FileCase& c : files) {
    fs::remove_all(dir.path());
    testing::copy_fixture_dir("moonshine_streaming/onnx", dir.path());
    std::ofstream(dir / "streaming_config.json", std::ios::binary) << c.config;
    auto model = load_moonshine_streaming(dir.path());
    ASSERT_FALSE(model.ok()) << c.config;
    EXPECT_EQ(model.error().kind(), c.kind);
    EXPECT_TRUE(model.error().message().starts_with(c.message_start)) << model.error().message();
  }
}

TEST(StreamingConfig, ReadsIntegersAndKeepsDefaults) {
  const std::string base = R"("depth": 2, "decoder_dim": 3, "vocab_size": 10)";
  struct Case {
    std::string members;
    std::uint64_t StreamingConfig::*member;
    std::uint64_t value;
  };
  const Case cases[] = {
      {"", &StreamingConfig::max_seq_len, 448},
      {R"(, "max_seq_len": 0)", &StreamingConfig::max_seq_len, 448},
      {R"(, "max_seq_len": 448.0)", &StreamingConfig::max_seq_len, 448},
      {R"(, "max_seq_len": 1e3)", &StreamingConfig::max_seq_len, 448},
      {R"(, "max_seq_len": 9223372036854775808)", &StreamingConfig::max_seq_len, 448},  // beyond i64
      {R"(, "max_seq_len": 9223372036854775807)", &StreamingConfig::max_seq_len, 9223372036854775807u},
      {R"(, "max_seq_len": 100)", &StreamingConfig::max_seq_len, 100},
      {R"(, "eos_id": -1)", &StreamingConfig::eos_id, std::numeric_limits<std::uint64_t>::max()},
      {R"(, "bos_id": "1")", &StreamingConfig::bos_id, 0},
      {R"(, "bos_id": 5, "bos_id": null)", &StreamingConfig::bos_id, 0},  // the later value counts
      {R"(, "bos_id": 5, "bos_id": [1])", &StreamingConfig::bos_id, 0},
      {R"(, "bos_id": [1], "bos_id": 5)", &StreamingConfig::bos_id, 5},
      {R"(, "nested": {"bos_id": 7}, "c1": 4)", &StreamingConfig::bos_id, 0},
      {R"(, "nested": {"bos_id": 7}, "c1": 4)", &StreamingConfig::c1, 4},
      {R"(, "d_model_frontend": 131072)", &StreamingConfig::d_model_frontend, 131072},
  };
  for (const Case& c : cases) {
    auto config = parse_streaming_config("{" + base + c.members + "}");
    ASSERT_TRUE(config.ok()) << c.members << ": " << config.error().message();
    EXPECT_EQ((*config).*c.member, c.value) << c.members;
  }

  const std::string invalid = "config error: Invalid streaming config: depth, decoder_dim, and vocab_size must be > 0";
  struct Bad {
    std::string text;
    std::string message;
  };
  const Bad bad[] = {
      {R"({"depth": 2.0, "decoder_dim": 3, "vocab_size": 10})", invalid},
      {R"({"depth": 2, "decoder_dim": 3})", invalid},
      {R"({"depth": 2, "decoder_dim": {"x": 3}, "vocab_size": 10})", invalid},
      {R"([{"depth": 2, "decoder_dim": 3, "vocab_size": 10}])", invalid},
      {"7", invalid},
      {"{" + base + R"(, "nheads": 131073})",
       "config error: Invalid streaming config: nheads is 131073, above the limit of 131072"},
      {"{" + base + R"(, "c1": -4})",
       "config error: Invalid streaming config: c1 is 18446744073709551612, above the limit of 131072"},
  };
  for (const Bad& c : bad) {
    auto config = parse_streaming_config(c.text);
    ASSERT_FALSE(config.ok()) << c.text;
    EXPECT_EQ(config.error().message(), c.message) << c.text;
  }
}

TEST(StreamingTokenizer, ReadsLengthPrefixedEntries) {
  using Tokens = StreamingTokens;
  const std::string long_entry(261, 'x');
  struct Case {
    std::string bytes;
    Tokens tokens;
  };
  const Case cases[] = {
      {std::string("\x03" "abc\x02" "de", 7), {"abc", "de"}},
      {std::string("\x00\x01" "a", 3), {"", "a"}},                      // a zero byte is an empty token with an id
      {std::string("\x03" "abc\x05" "de", 6), {"abc"}},                 // the cut-off last entry is left out
      {std::string("\x85\x02", 2) + long_entry, {long_entry}},          // 2 x 128 + 5 = 261
      {std::string("\x01" "a\x85", 3), {"a"}},                          // the second prefix byte is missing
      {std::string("\x80\x00\x01" "b", 4), {"", "b"}},                  // a two-byte prefix of length 0
      {std::string("\x02\xFF\xFE", 3), {"\xFF\xFE"}},                   // bytes are kept as they are
  };
  for (const Case& c : cases) {
    auto tokens = parse_streaming_tokenizer(c.bytes);
    ASSERT_TRUE(tokens.ok()) << tokens.error().message();
    EXPECT_EQ(*tokens, c.tokens);
  }
  for (const std::string& none : {std::string(), std::string("\x05" "ab"), std::string("\x85", 1)}) {
    auto tokens = parse_streaming_tokenizer(none);
    ASSERT_FALSE(tokens.ok());
    EXPECT_EQ(tokens.error().message(), "config error: No tokens found in tokenizer.bin");
  }
  auto zeros = parse_streaming_tokenizer(std::string(kMaxVocabId + 2, '\0'));
  ASSERT_FALSE(zeros.ok());
  EXPECT_EQ(zeros.error().message(), "config error: tokenizer.bin holds more than 1000001 tokens");
}

TEST(StreamingTokenizer, TextOfTheIds) {
  const StreamingTokens tokens{"<s>", "</s>", "<unk>", "<>", "\xE2\x96\x81Hello", "\xE2\x96\x81world",
                               "caf\xC3", "\xA9", "", "<x", " <y>"};
  struct Case {
    Ids ids;
    std::string text;
  };
  const Case cases[] = {
      {{0, 1, 2, 3}, "<>"},                 // special pieces vanish, the two-byte <> stays
      {{0, 4, 5, 1}, "Hello world"},
      {{6, 7}, "caf\u00e9"},                // bytes are joined before decoding
      {{6}, "caf\uFFFD"},
      {{99, -1, 8}, ""},                    // beyond the table, negative, empty
      {{9, 10}, "<x <y>"},                  // "<" ... ">" only as the whole entry
  };
  for (const Case& c : cases) EXPECT_EQ(moonshine_streaming_text(tokens, c.ids), c.text);
}

}  // namespace
}  // namespace murmex::engines
