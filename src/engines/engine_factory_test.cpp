// The engine factory: each engine type comes back as its engine under the
// name its failures start with, a failed load names the engine and the model,
// and speech-library models load through the bridge's own load path.
#include "engines/engine_factory.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engines/native/native_model.h"
#include "engines/testing/engine_fixtures.h"
#include "engines/testing/native_fixture.h"

namespace murmex::engines {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace keys = test_support::standin_keys;

struct OnnxCase {
  EngineType type;
  const char* fixture;
  const char* name;   // what a failed run starts with
  const char* label;  // what a failed load names
};
constexpr OnnxCase kOnnxCases[] = {
    {EngineType::Parakeet, "parakeet/base", "Parakeet", "parakeet"},
    {EngineType::Moonshine, "moonshine/base", "Moonshine", "moonshine"},
    {EngineType::MoonshineStreaming, "moonshine_streaming/base", "Moonshine streaming", "moonshine streaming"},
    {EngineType::SenseVoice, "sense_voice/base", "SenseVoice", "SenseVoice"},
    {EngineType::GigaAM, "gigaam/base", "GigaAM", "gigaam"},
    {EngineType::Canary, "canary/v2", "Canary", "canary"},
    {EngineType::Cohere, "cohere/base", "Cohere", "cohere"},
};

// The options of a model "m" that counts how often a device was asked for.
EngineOptions counting_options(int& device_asks) {
  EngineOptions options;
  options.model_id = "m";
  options.choose_device = [&device_asks](const native::TranscribeLibrary&) -> Result<NativeDevice> {
    ++device_asks;
    return NativeDevice{};
  };
  return options;
}

TEST(EngineFactory, EachOnnxTypeLoadsAndRunsAsItsOwnEngine) {
  const std::vector<float> silence(16000, 0.0f);
  for (const OnnxCase& c : kOnnxCases) {
    SCOPED_TRACE(c.name);
    int device_asks = 0;
    auto engine = create_engine(c.type, testing::fixture_path(c.fixture), counting_options(device_asks));
    ASSERT_TRUE(engine.ok()) << engine.error();
    EXPECT_EQ((*engine)->name(), c.name);
    EXPECT_FALSE((*engine)->supports_streaming());
    EXPECT_FALSE((*engine)->whisper_output());
    EXPECT_EQ((*engine)->bound_backend(), std::nullopt);
    EXPECT_EQ(device_asks, 0);  // only speech-library models pick a device

    const RunOutcome run = (*engine)->transcribe(silence, RunOptions{.language = "auto"});
    EXPECT_TRUE(run.text.has_value()) << run.error.value_or("");
    (*engine)->unload();
    const RunOutcome after = (*engine)->transcribe(silence, RunOptions{.language = "auto"});
    EXPECT_FALSE(after.text.has_value());
  }
}

TEST(EngineFactory, AFailedOnnxLoadNamesTheEngineAndTheModel) {
  test_support::ScratchDir dir("murmex_factory");
  for (const OnnxCase& c : kOnnxCases) {
    SCOPED_TRACE(c.name);
    int device_asks = 0;
    auto engine = create_engine(c.type, dir.path() / "absent", counting_options(device_asks));
    ASSERT_FALSE(engine.ok());
    EXPECT_THAT(engine.error(), StartsWith(std::string("Failed to load ") + c.label + " model m: "));
  }
}

class NativeEngineFactory : public native::testing::NativeTest {
 protected:
  EngineOptions options(NativeDevice device = {1, 0}) {
    EngineOptions out;
    out.model_id = "m";
    out.library = library();
    out.choose_device = [device](const native::TranscribeLibrary&) -> Result<NativeDevice> { return device; };
    return out;
  }
};

TEST_F(NativeEngineFactory, AScriptedModelLoadsRunsAndStreamsThroughTheInterface) {
  const auto path = write_model(test_support::scripted_model("whisper")
                                    .set_bool(keys::kStreaming, true)
                                    .set_string(keys::kText, "take two tablets"));
  auto engine = create_engine(EngineType::TranscribeCpp, path, options());
  ASSERT_TRUE(engine.ok()) << engine.error();
  EXPECT_EQ((*engine)->name(), "transcribe-cpp");
  EXPECT_TRUE((*engine)->whisper_output());
  EXPECT_TRUE((*engine)->supports_streaming());
  EXPECT_EQ((*engine)->bound_backend(), "cpu");
  ASSERT_NE((*engine)->reported_capabilities(), nullptr);
  EXPECT_TRUE((*engine)->reported_capabilities()->supports_streaming);

  const RunOutcome run = (*engine)->transcribe(std::vector<float>(800, 0.0f), RunOptions{.language = "auto"});
  ASSERT_TRUE(run.text.has_value()) << run.error.value_or("") << run.crash.value_or("");
  EXPECT_EQ(*run.text, "take two tablets");

  StreamBegin begun = (*engine)->begin_stream(StreamOptions{.language = "auto"});
  ASSERT_NE(begun.stream, nullptr) << begun.error.value_or("");
  EXPECT_TRUE(begun.stream->feed(std::vector<float>(1600, 0.1f)).ok());
  EXPECT_TRUE(begun.stream->finish().ok());
}

TEST_F(NativeEngineFactory, LoadFailuresKeepTheirTexts) {
  const auto good = write_model(test_support::scripted_model());
  {
    EngineOptions none = options();
    none.library = nullptr;
    auto engine = create_engine(EngineType::TranscribeCpp, good, none);
    ASSERT_FALSE(engine.ok());
    EXPECT_EQ(engine.error(), "Failed to load whisper model m: the speech library is not available");
  }
  {
    // The device choice's own error stands as it is.
    EngineOptions refused = options();
    refused.choose_device = [](const native::TranscribeLibrary&) -> Result<NativeDevice> {
      return Error{"No compute device with index 7 (see --list-devices)"};
    };
    auto engine = create_engine(EngineType::TranscribeCpp, good, refused);
    ASSERT_FALSE(engine.ok());
    EXPECT_EQ(engine.error(), "No compute device with index 7 (see --list-devices)");
  }
  {
    // The chosen device reaches the library: there is no CUDA device here.
    auto engine = create_engine(EngineType::TranscribeCpp, good, options({5, 0}));
    ASSERT_FALSE(engine.ok());
    EXPECT_THAT(engine.error(), StartsWith("Failed to load whisper model m: backend error: load "));
  }
  {
    const auto no_session = write_model(
        test_support::scripted_model().set_i32(keys::call_key("session_init", keys::kCallStatus), 4), "s.gguf");
    auto engine = create_engine(EngineType::TranscribeCpp, no_session, options());
    ASSERT_FALSE(engine.ok());
    EXPECT_THAT(engine.error(), StartsWith("Failed to create session for whisper model m: "));
  }
#ifndef _WIN32  // Windows keeps no FIFOs in its file system
  {
    // The bridge's own refusal of a pipe shows the factory loads through it.
    ASSERT_TRUE(test_support::make_fifo(dir_ / "pipe.gguf"));
    auto engine = create_engine(EngineType::TranscribeCpp, dir_ / "pipe.gguf", options());
    ASSERT_FALSE(engine.ok());
    EXPECT_THAT(engine.error(), StartsWith("Failed to load whisper model m: model load failed: load "));
    EXPECT_THAT(engine.error(), HasSubstr("pipe.gguf"));
  }
#endif
}

}  // namespace
}  // namespace murmex::engines
