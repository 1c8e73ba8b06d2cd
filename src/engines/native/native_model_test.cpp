#include "engines/native/native_model.h"

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/testing/test_files.h"
#include "engines/native/log_targets.h"
#include "engines/testing/native_fixture.h"

namespace murmex::engines::native {
namespace {

namespace keys = test_support::standin_keys;
using test_support::scripted_model;

std::vector<std::string> library_messages(const log::CaptureOutput& capture) {
  std::vector<std::string> out;
  for (const auto& r : capture.records()) {
    if (r.target == kLibraryLogTarget) out.push_back(r.message);
  }
  return out;
}

class NativeModel : public testing::NativeTest {
 protected:
  // The library's debug lines tell when it freed a model or a session.
  log::ScopedContentLogging content_{true};
};

TEST_F(NativeModel, ALoadedModelTellsWhatItIsAndWhatItCanDo) {
  auto model = scripted_model("whisper");
  model.set_string(keys::kVariant, "large-v3-\xff")
      .set_strings(keys::kLanguages, {"en", std::string(keys::kNullText), "d\xc3\xa9"})
      .set_bool(keys::kTranslate, true)
      .set_bool(keys::kLanguageDetect, true)
      .set_bool(keys::kInitialPrompt, true)
      .set_u32s(keys::kAcceptedExtensions, {TRANSCRIBE_EXT_PARAKEET_BUFFERED});
  auto loaded = load(model);
  ASSERT_TRUE(loaded.model);
  EXPECT_EQ(loaded.backend, "cpu");
  EXPECT_EQ(loaded.model->architecture(), "whisper");
  EXPECT_EQ(loaded.model->variant(), "large-v3-\xEF\xBF\xBD");
  EXPECT_TRUE(loaded.model->supports(TRANSCRIBE_FEATURE_INITIAL_PROMPT));
  EXPECT_TRUE(loaded.model->accepts_ext_kind(TRANSCRIBE_EXT_QUERY_VERSION, TRANSCRIBE_EXT_PARAKEET_BUFFERED));
  EXPECT_FALSE(loaded.model->accepts_ext_kind(TRANSCRIBE_EXT_QUERY_VERSION, 0x5453534D));
  EXPECT_EQ(loaded.capabilities.languages, (std::vector<std::string>{"en", "", "d\xc3\xa9"}));
  EXPECT_TRUE(loaded.capabilities.supports_translate);
  EXPECT_TRUE(loaded.capabilities.supports_language_detect);
  EXPECT_FALSE(loaded.capabilities.supports_streaming);

  auto bare = load(scripted_model("parakeet"));
  ASSERT_TRUE(bare.model);
  EXPECT_EQ(bare.model->variant(), "");
  EXPECT_FALSE(bare.model->supports(TRANSCRIBE_FEATURE_INITIAL_PROMPT));
  EXPECT_TRUE(bare.capabilities.languages.empty());
}

TEST_F(NativeModel, LoadFailuresSayWhatWentWrongAndWhere) {
  const auto missing = dir_ / "missing.gguf";
  const auto text_file = dir_ / "notes.gguf";
  std::ofstream(text_file) << "not a model";
  const auto unknown_arch = write_model(scripted_model("llama"), "llama.gguf");
  const auto no_memory =
      write_model(scripted_model().set_u32(keys::call_key("load", keys::kCallStatus), 7), "oom.gguf");
  const auto future_status =
      write_model(scripted_model().set_u32(keys::call_key("load", keys::kCallStatus), 30), "future.gguf");
  const auto typo = write_model(scripted_model().set_bool("standin.result.ech", true), "typo.gguf");
  const struct {
    std::filesystem::path path;
    std::string display;
  } cases[] = {
      {missing, "model file not found: load " + missing.string() + ": no such file (status 3)"},
      {text_file, "model load failed: load " + text_file.string() + ": the model could not be loaded (status 4)"},
      {unknown_arch,
       "model load failed: load " + unknown_arch.string() + ": unsupported model architecture (status 5)"},
      {typo, "model load failed: load " + typo.string() + ": corrupt model file (status 6)"},
      {no_memory, "out of memory: load " + no_memory.string() + ": out of memory (status 7)"},
      {future_status, "load " + future_status.string() + ": status 30 (status 30)"},
  };
  for (const auto& c : cases) {
    auto loaded = load_transcribe_model(library(), c.path, 1, 0);
    ASSERT_FALSE(loaded.ok()) << c.path;
    EXPECT_EQ(loaded.error().display(), c.display);
  }
}

TEST_F(NativeModel, PathsThatCannotReachTheLibraryAreRefusedBeforeTheCall) {
  const std::string nul_path = (dir_ / "a").string() + std::string("\0b.gguf", 7);
  auto with_nul = load_transcribe_model(library(), std::filesystem::path(nul_path), 1, 0);
  ASSERT_FALSE(with_nul.ok());
  EXPECT_EQ(with_nul.error().kind(), TranscribeCppErrorKind::InteriorNul);
  EXPECT_EQ(with_nul.error().display(), "string contains an interior NUL byte: nul byte found in provided data at "
                                        "position: " + std::to_string((dir_ / "a").string().size()));

#ifndef _WIN32  // a Windows path is UTF-16, never a name that is no UTF-8; nor are there FIFOs
  auto not_utf8 = load_transcribe_model(library(), dir_ / "m\xff.gguf", 1, 0);
  ASSERT_FALSE(not_utf8.ok());
  EXPECT_EQ(not_utf8.error().display(), "invalid argument: non-UTF-8 path: " + (dir_ / "m\xEF\xBF\xBD.gguf").string());

  // A pipe at the model's place would hold the library's open for good.
  ASSERT_TRUE(test_support::make_fifo(dir_ / "pipe.gguf"));
  auto pipe = load_transcribe_model(library(), dir_ / "pipe.gguf", 1, 0);
  ASSERT_FALSE(pipe.ok());
  EXPECT_EQ(pipe.error().kind(), TranscribeCppErrorKind::ModelLoadFailed);
  EXPECT_THAT(pipe.error().display(), ::testing::StartsWith("model load failed: load " + (dir_ / "pipe.gguf").string()));
#endif
}

TEST_F(NativeModel, WithoutStartedBackEndsALoadExplainsWhatIsMissing) {
  use_library(testing::kOneCpu, /*start=*/false);
  const auto path = write_model(scripted_model());
  auto loaded = load_transcribe_model(library(), path, 1, 0);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().kind(), TranscribeCppErrorKind::BackendError);
  EXPECT_EQ(loaded.error().display(),
            "backend error: load " + path.string() +
                ": no usable compute back end (status 8); dynamic-backends builds require backend modules to be "
                "loaded before model load. Call transcribe_cpp::init_backends_default() when modules are bundled "
                "next to libtranscribe, or init_backends(dir) for a custom provider directory.");

  // With devices, the same status is the library's plain answer.
  use_library("device = cpu | CPU | | | 1 | 0 | 0\n");
  auto no_cuda = load_transcribe_model(library(), path, 5, 0);
  ASSERT_FALSE(no_cuda.ok());
  EXPECT_EQ(no_cuda.error().display(),
            "backend error: load " + path.string() + ": no usable compute back end (status 8)");
}

TEST_F(NativeModel, TheModelIsFreedWithItsLastShare) {
  log::ScopedCapture capture;
  auto loaded = load(scripted_model());
  std::shared_ptr<TranscribeCppModel> extra = loaded.model;
  loaded.session.reset();
  loaded.model.reset();
  EXPECT_EQ(library_messages(*capture).back(), "stand-in: session freed");
  extra.reset();
  EXPECT_EQ(library_messages(*capture).back(), "stand-in: model freed");
}

TEST_F(NativeModel, AFailedSessionFreesTheModel) {
  log::ScopedCapture capture;
  auto loaded = load_transcribe_model(
      library(), write_model(scripted_model().set_u32(keys::call_key("session_init", keys::kCallStatus), 4)), 1, 0);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().display(), "model load failed: session init: the model could not be loaded (status 4)");
  EXPECT_EQ(library_messages(*capture).back(), "stand-in: model freed");
}

// A library that reports success but hands back no handle: every later call
// would get NULL, so the load fails instead.
const char* good_version() { return "0.1.1"; }
void no_init(transcribe_model_load_params*) {}
void no_session_init(transcribe_session_params*) {}
transcribe_status load_nothing(const char*, const transcribe_model_load_params*, transcribe_model** out) {
  *out = nullptr;
  return 0;
}
transcribe_status load_something(const char*, const transcribe_model_load_params*, transcribe_model** out) {
  static int model;
  *out = reinterpret_cast<transcribe_model*>(&model);
  return 0;
}
transcribe_status open_nothing(transcribe_model*, const transcribe_session_params*, transcribe_session** out) {
  *out = nullptr;
  return 0;
}
const char* no_text(const transcribe_model*) { return nullptr; }
int models_freed = 0;
void count_free(transcribe_model*) { ++models_freed; }

TEST(NativeModelHandles, ASuccessWithoutAHandleIsAFailure) {
  TranscribeApi api;
  api.transcribe_version = &good_version;
  api.transcribe_model_load_params_init = &no_init;
  api.transcribe_model_load_file = &load_nothing;
  auto library = std::make_shared<TranscribeLibrary>(api, nullptr);
  auto no_model = load_transcribe_model(library, "/m.gguf", 1, 0);
  ASSERT_FALSE(no_model.ok());
  EXPECT_EQ(no_model.error().display(), "model load failed: load /m.gguf: the library returned no model");

  api.transcribe_model_load_file = &load_something;
  api.transcribe_model_backend = &no_text;
  api.transcribe_session_params_init = &no_session_init;
  api.transcribe_session_init = &open_nothing;
  api.transcribe_model_free = &count_free;
  library = std::make_shared<TranscribeLibrary>(api, nullptr);
  models_freed = 0;
  auto no_session = load_transcribe_model(library, "/m.gguf", 1, 0);
  ASSERT_FALSE(no_session.ok());
  EXPECT_EQ(no_session.error().display(), "model load failed: session init: the library returned no session");
  EXPECT_EQ(models_freed, 1);
}

}  // namespace
}  // namespace murmex::engines::native
