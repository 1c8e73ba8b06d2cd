// The stand-in speech library's C entry points, called directly with what a
// careless caller could hand them: each answers with a status (or an empty
// answer) and the library stays usable, as the real one promises.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "engines/testing/native_fixture.h"

namespace murmex::engines::native {
namespace {

class StandinEntryPoints : public testing::NativeTest {};

TEST_F(StandinEntryPoints, BadInputIsAnsweredWithAStatus) {
  const TranscribeApi& api = library()->api();
  const auto good = write_model(test_support::scripted_model());
  const auto not_gguf = dir_.path() / "text.gguf";
  test_support::write_file(not_gguf, "plain text, not a model");

  transcribe_model_load_params params;
  api.transcribe_model_load_params_init(&params);
  params.backend = TRANSCRIBE_BACKEND_CPU;
  transcribe_model_load_params uninitialised;
  std::memset(&uninitialised, 0, sizeof uninitialised);
  transcribe_model* taken = reinterpret_cast<transcribe_model*>(&params);  // an out slot that is not empty

  struct LoadCase {
    const char* name;
    const char* path;
    const transcribe_model_load_params* params;
    bool occupied_out;
    transcribe_status expected;
  };
  const std::string good_path = good.string();
  const std::string not_gguf_path = not_gguf.string();
  const std::string absent_path = (dir_.path() / "absent.gguf").string();
  const LoadCase loads[] = {
      {"no path", nullptr, &params, false, TRANSCRIBE_STATUS_INVALID_ARGUMENT},
      {"occupied out slot", good_path.c_str(), &params, true, TRANSCRIBE_STATUS_INVALID_ARGUMENT},
      {"uninitialised parameters", good_path.c_str(), &uninitialised, false, TRANSCRIBE_STATUS_ABI_MISMATCH},
      {"no parameters", good_path.c_str(), nullptr, false, TRANSCRIBE_STATUS_ABI_MISMATCH},
      {"absent file", absent_path.c_str(), &params, false, TRANSCRIBE_STATUS_FILE_NOT_FOUND},
      {"not a model", not_gguf_path.c_str(), &params, false, TRANSCRIBE_STATUS_LOAD_FAILED},
  };
  for (const LoadCase& c : loads) {
    SCOPED_TRACE(c.name);
    transcribe_model* out = c.occupied_out ? taken : nullptr;
    EXPECT_EQ(api.transcribe_model_load_file(c.path, c.params, &out), c.expected);
  }

  // A loaded model and its session meet bad calls the same way.
  transcribe_model* model = nullptr;
  ASSERT_EQ(api.transcribe_model_load_file(good_path.c_str(), &params, &model), TRANSCRIBE_STATUS_OK);
  transcribe_session_params session_params;
  api.transcribe_session_params_init(&session_params);
  session_params.value_8 = 0;
  session_params.value_16 = 0;
  transcribe_session* session = nullptr;
  EXPECT_EQ(api.transcribe_session_init(nullptr, &session_params, &session), TRANSCRIBE_STATUS_INVALID_ARGUMENT);
  ASSERT_EQ(api.transcribe_session_init(model, &session_params, &session), TRANSCRIBE_STATUS_OK);

  transcribe_run_params run;
  api.transcribe_run_params_init(&run);
  const float samples[4] = {};
  EXPECT_EQ(api.transcribe_run(nullptr, samples, 4, &run), TRANSCRIBE_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(api.transcribe_run(session, nullptr, 4, &run), TRANSCRIBE_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(api.transcribe_run(session, samples, -1, &run), TRANSCRIBE_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(api.transcribe_run(session, samples, 4, nullptr), TRANSCRIBE_STATUS_ABI_MISMATCH);

  transcribe_timings timings;
  api.transcribe_timings_init(&timings);
  EXPECT_EQ(api.transcribe_get_timings(session, &timings), TRANSCRIBE_STATUS_INVALID_STATE);  // no run yet
  transcribe_segment segment;
  api.transcribe_segment_init(&segment);
  EXPECT_EQ(api.transcribe_get_segment(session, 99, &segment), TRANSCRIBE_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(api.transcribe_n_segments(nullptr), 0);
  EXPECT_EQ(api.transcribe_full_text(nullptr), nullptr);

  transcribe_stream_update update;
  api.transcribe_stream_update_init(&update);
  EXPECT_EQ(api.transcribe_stream_feed(session, samples, 4, &update), TRANSCRIBE_STATUS_INVALID_STATE);  // not begun
  EXPECT_EQ(api.transcribe_stream_feed(session, samples, 4, nullptr), TRANSCRIBE_STATUS_ABI_MISMATCH);
  api.transcribe_stream_reset(nullptr);
  api.transcribe_session_free(nullptr);
  api.transcribe_model_free(nullptr);

  // Still usable after all of it.
  EXPECT_EQ(api.transcribe_run(session, samples, 4, &run), TRANSCRIBE_STATUS_OK);
  api.transcribe_session_free(session);
  api.transcribe_model_free(model);
}

}  // namespace
}  // namespace murmex::engines::native
