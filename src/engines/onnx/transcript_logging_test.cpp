// What every ONNX engine writes into the log while it loads and decodes: no
// token and no word of what was said unless content logging is asked for.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/ascii.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "engines/onnx/canary.h"
#include "engines/onnx/cohere.h"
#include "engines/onnx/gigaam.h"
#include "engines/onnx/moonshine.h"
#include "engines/onnx/moonshine_streaming.h"
#include "engines/onnx/moonshine_streaming_files.h"
#include "engines/onnx/parakeet.h"
#include "engines/onnx/sense_voice.h"
#include "engines/testing/engine_fixtures.h"
#include "engines/testing/fixture_models.h"
#include "engines/testing/tone_speech.h"

namespace murmex::engines {
namespace {

using testing::fixture_path;
using testing::load_fixture;

// Whether `message` names a decoded token: "token 42", "token ID 42".
bool names_a_token(std::string_view message) {
  for (std::size_t at = message.find("token "); at != std::string_view::npos; at = message.find("token ", at + 1)) {
    std::string_view rest = message.substr(at + 6);
    if (rest.starts_with("ID ")) rest.remove_prefix(3);
    if (!rest.empty() && (ascii::is_digit(rest[0]) || rest[0] == '-')) return true;
  }
  return false;
}

// The records that give away what was said: a token, or a word of `text` (four
// bytes or longer, so that short words cannot match by chance).
std::vector<std::string> giveaways(const log::CaptureOutput& capture, const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text + " ") {
    if (ascii::is_alpha(c) || static_cast<unsigned char>(c) >= 0x80) {
      word += c;
    } else {
      if (word.size() >= 4) words.push_back(word);
      word.clear();
    }
  }
  std::vector<std::string> found;
  for (const log::Record& record : capture.records()) {
    bool gives_away = names_a_token(record.message);
    for (const std::string& w : words) gives_away = gives_away || record.message.find(w) != std::string::npos;
    if (gives_away) found.push_back(record.message);
  }
  return found;
}

std::vector<float> level(std::size_t samples, float value) { return std::vector<float>(samples, value); }

std::vector<float> all_tones(std::string_view fixture) {
  std::vector<double> frequencies;
  for (const testing::Tone& tone : testing::read_tones(fixture_path(fixture))) frequencies.push_back(tone.frequency);
  return testing::tone_speech(frequencies, 200, 150);
}

template <typename Result>
std::string text_of(const Result& result) {
  EXPECT_TRUE(result.ok()) << result.error().message();
  return result.ok() ? result->text : std::string();
}

TEST(TranscriptLogging, NoEngineLogsTokensOrTextUnlessContentLoggingIsOn) {
  struct Case {
    const char* name;
    // Loads the fixture and transcribes, with content logging as given.
    std::function<std::string(bool)> transcribe;
    // Whether the run has tokens to log at all when content logging is on.
    bool has_tokens_to_log;
  };
  const Case cases[] = {
      {"canary", [](bool content) {
         return text_of(canary_transcribe(load_fixture(load_canary, "canary/flash"), level(16000, 0.01f), "en", false,
                                          content));
       }, true},
      {"canary repeating itself", [](bool content) {
         return text_of(canary_transcribe(load_fixture(load_canary, "canary/repeat"), level(16000, 0.01f), "en",
                                          false, content));
       }, true},
      {"cohere repeating itself", [](bool content) {
         CohereOptions options;
         options.log_content = content;
         return text_of(cohere_transcribe(load_fixture(load_cohere, "cohere/repeat"), level(16000, 0.01f), options));
       }, true},
      {"cohere", [](bool content) {
         CohereOptions options;
         options.log_content = content;
         return text_of(cohere_transcribe(load_fixture(load_cohere, "cohere/base"), level(16000, 0.01f), options));
       }, false},
      {"moonshine repeating itself", [](bool content) {
         auto text = moonshine_transcribe(load_fixture(load_moonshine, "moonshine/repeat"), level(64000, 0.02f), content);
         EXPECT_TRUE(text.ok());
         return text.ok() ? *text : std::string();
       }, true},
      {"moonshine streaming repeating itself", [](bool content) {
         const auto model = load_fixture(load_moonshine_streaming, "moonshine_streaming/repeat");
         auto ids = moonshine_streaming_transcribe(model, level(48000, 0.05f), content);
         EXPECT_TRUE(ids.ok());
         return ids.ok() ? moonshine_streaming_text(model.tokens, *ids) : std::string();
       }, true},
      {"parakeet", [](bool) {
         return text_of(parakeet_transcribe_audio(load_fixture(load_parakeet, "parakeet/base"), level(16000, 0.01f)));
       }, false},
      {"sense voice", [](bool) {
         return text_of(sense_voice_transcribe(load_fixture(load_sense_voice, "sense_voice/base"),
                                               all_tones("sense_voice/base"), "en", true));
       }, false},
      {"gigaam", [](bool) {
         return text_of(gigaam_transcribe(load_fixture(load_gigaam, "gigaam/base"), all_tones("gigaam/base")));
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      log::ScopedCapture capture;
      const std::string text = c.transcribe(false);
      EXPECT_FALSE(text.empty());
      EXPECT_EQ(giveaways(*capture, text), std::vector<std::string>{});
    }
    if (c.has_tokens_to_log) {
      // The same run with content logging on does show them: the check above sees what it looks for.
      log::ScopedCapture capture;
      const std::string text = c.transcribe(true);
      EXPECT_FALSE(giveaways(*capture, text).empty());
    }
  }
}

}  // namespace
}  // namespace murmex::engines
