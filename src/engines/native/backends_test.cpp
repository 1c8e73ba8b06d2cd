#include "engines/native/backends.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "engines/native/log_targets.h"
#include "engines/native/native_run.h"
#include "engines/testing/native_fixture.h"

namespace murmex::engines::native {
namespace {

using log::Level;
namespace keys = test_support::standin_keys;

struct Line {
  Level level;
  std::string message;
  bool operator==(const Line&) const = default;
};

std::vector<Line> library_lines(const log::CaptureOutput& capture) {
  std::vector<Line> lines;
  for (const auto& r : capture.records()) {
    if (r.target == kLibraryLogTarget) lines.push_back({r.level, r.message});
  }
  return lines;
}

std::ostream& operator<<(std::ostream& out, const Line& line) {
  return out << log::level_name(line.level) << " " << line.message;
}

TEST(NativeLogCallback, MapsLevelsAndCleansLineEnds) {
  log::ScopedContentLogging content(true);
  log::ScopedCapture capture;
  native_log_callback(0, "level zero", nullptr);
  native_log_callback(1, "model loaded\n\n", nullptr);
  native_log_callback(2, "windows line\r\n", nullptr);
  native_log_callback(3, "bad \xff\xfe bytes", nullptr);
  native_log_callback(4, "debug", nullptr);
  native_log_callback(5, "five", nullptr);
  native_log_callback(6, "level six", nullptr);
  native_log_callback(1, nullptr, nullptr);
  native_log_callback(2, "\n", nullptr);
  EXPECT_EQ(library_lines(*capture), (std::vector<Line>{
                                         {Level::Info, "model loaded"},
                                         {Level::Warn, "windows line\r"},
                                         {Level::Error, "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes"},
                                         {Level::Debug, "debug"},
                                         {Level::Info, "five"},
                                         {Level::Warn, ""},
                                     }));
}

TEST(NativeLogCallback, WritesNothingAboveWhatTheLogAccepts) {
  log::ScopedContentLogging content(true);
  log::ScopedCapture capture(Level::Info);
  native_log_callback(4, "debug", nullptr);
  native_log_callback(1, "info", nullptr);
  EXPECT_EQ(library_lines(*capture), (std::vector<Line>{{Level::Info, "info"}}));
}

class Backends : public testing::NativeTest {};

// The library's debug lines may carry what it heard; they are user content,
// whether they come at start-up, from a model load or from a run on a thread
// of the library's own.
TEST_F(Backends, TheLibrarysDebugLinesPassOnlyWithContentLogging) {
  for (bool content : {false, true}) {
    log::ScopedContentLogging switch_(content);
    log::ScopedCapture capture;
    use_library(std::string(testing::kOneCpu) + "log = 4 | init: heard \"chest pain\"\nlog = 1 | init done\n");
    {
      auto loaded = load(test_support::scripted_model()
                             .set_string(keys::kText, "chest pain since Monday")
                             .set_u32s(keys::call_key("run", keys::kCallLogLevels), {4, 1})
                             .set_strings(keys::call_key("run", keys::kCallLogTexts),
                                          {"decoded: chest pain since Monday\n", "run finished"})
                             .set_bool(keys::call_key("run", keys::kCallLogThread), true));
      ASSERT_TRUE(run_batch(*loaded.session, std::vector<float>(1600, 0.0f), RunParams{}).ok());
    }
    std::vector<Line> debug;
    for (const Line& line : library_lines(*capture))
      if (line.level >= Level::Debug) debug.push_back(line);
    if (content) {
      EXPECT_THAT(debug, ::testing::IsSupersetOf({Line{Level::Debug, "init: heard \"chest pain\""},
                                                  Line{Level::Debug, "decoded: chest pain since Monday"}}));
    } else {
      EXPECT_EQ(debug, std::vector<Line>{});
    }
    // Info and above pass either way.
    EXPECT_THAT(library_lines(*capture), ::testing::IsSupersetOf({Line{Level::Info, "init done"},
                                                                  Line{Level::Info, "run finished"}}))
        << content;
  }
}

TEST_F(Backends, StartUpRoutesTheLibrarysLinesAndListsItsDevices) {
  log::ScopedCapture capture;
  auto library = testing::load_standin(dir_,
                                       "device = cpu | CPU | <null> | | 34359738368 | 0 | 0\n"
                                       "device = cuda | <null> | RTX \\xff | | 8589934592 | 1 | 1\n"
                                       "log = 1 | backends: \\xc3\\x28 loading\\x0a\n"
                                       "log = 3 | error line\\x0d\\x0a\n"
                                       "log = 7 | never shown\n");
  ASSERT_TRUE(library);
  EXPECT_EQ(library_lines(*capture), (std::vector<Line>{
                                         {Level::Info, "backends: \xEF\xBF\xBD( loading"},
                                         {Level::Error, "error line\r"},
                                     }));
  EXPECT_EQ(capture->find("Speech library compute devices (2): CPU (cpu),  (cuda)").size(), 1u);
}

TEST_F(Backends, AFailedStartIsAWarningAndLeavesNoDevices) {
  log::ScopedCapture capture;
  auto library = testing::load_standin(dir_, "backends_status = 8\ndevice = cpu | CPU | | | 1 | 0 | 0\n");
  ASSERT_TRUE(library);
  EXPECT_EQ(capture->find("Speech library back ends failed to start: backend error: init_backends_default: no "
                          "usable compute back end (status 8)")
                .size(),
            1u);
  EXPECT_TRUE(list_backend_devices(*library).empty());
}

TEST_F(Backends, DevicesAreCopiedWithGapsWhereTheLibraryCannotDescribeThem) {
  use_library(
      "device = cpu | CPU | Host | <null> | 34359738368 | 5 | 0\n"
      "device = cuda | lost | | | 0 | 0 | 1\n"
      "device = cuda | GPU \\xff | <null> | pci:0000:01 | 8589934592 | 42 | 7\n"
      "device = <null> | <null> | | | 0 | 0 | 3\n"
      "device_fail = 1\n");
  const auto devices = list_backend_devices(*library());
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].index, 0u);
  EXPECT_EQ(devices[0].name, "CPU");
  EXPECT_EQ(devices[0].description, "Host");
  EXPECT_EQ(devices[0].kind, "cpu");
  EXPECT_EQ(devices[0].identifier, std::nullopt);
  EXPECT_EQ(devices[0].total_memory, 34359738368u);
  EXPECT_EQ(devices[0].other_memory, 5u);
  // The failing index 1 is a gap; the next device keeps its own index.
  EXPECT_EQ(devices[1].index, 2u);
  EXPECT_EQ(devices[1].name, "GPU \xEF\xBF\xBD");
  EXPECT_EQ(devices[1].description, "");
  EXPECT_EQ(devices[1].identifier, "pci:0000:01");
  EXPECT_EQ(devices[1].device_type, 4u);  // 7 reads as "other"
  EXPECT_EQ(devices[2].index, 3u);
  EXPECT_EQ(devices[2].kind, "");
  EXPECT_EQ(devices[2].name, "");
  EXPECT_EQ(devices[2].identifier, std::nullopt);  // empty reads as absent
  EXPECT_EQ(devices[2].device_type, 3u);
}

TEST_F(Backends, CountsTheLibraryGetsWrongAreBounded) {
  const struct {
    const char* count;
    std::size_t expected;
  } cases[] = {{"-1", 0}, {"0", 0}, {"3", 1}, {"2147483647", 1}};
  for (const auto& c : cases) {
    use_library(std::string("device = cpu | CPU | | | 1 | 0 | 0\ndevice_count = ") + c.count + "\n");
    EXPECT_EQ(list_backend_devices(*library()).size(), c.expected) << c.count;
  }
}

TEST_F(Backends, TheBackEndSettingIsTranslatedForTheLibrary) {
  use_library(
      "device = cpu | CPU | | | 1 | 0 | 0\n"
      "device = metal | M | | | 1 | 0 | 1\n"
      "device = vulkan | V | | | 1 | 0 | 1\n"
      "device = cuda | C | | | 1 | 0 | 1\n");
  const struct {
    std::uint32_t setting;
    std::uint32_t device;
    const char* bound;
  } cases[] = {
      {0, 0, "metal"},   // auto: the library picks a GPU
      {1, 0, "cpu"},     {2, 0, "metal"},  // any GPU
      {2, 3, "cuda"},    {3, 0, "metal"},  {4, 0, "vulkan"},
      {5, 0, "cuda"},    {4, 2, "vulkan"},
  };
  const auto model = write_model(test_support::scripted_model());
  for (const auto& c : cases) {
    auto loaded = load_transcribe_model(library(), model, c.setting, c.device);
    ASSERT_TRUE(loaded.ok()) << loaded.error().display();
    EXPECT_EQ(loaded->backend, c.bound) << c.setting << "/" << c.device;
  }
  auto unknown = load_transcribe_model(library(), model, 6, 0);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().display(), "invalid argument: unknown back-end setting 6");

  EXPECT_EQ(library_backend_for_setting(2), TRANSCRIBE_BACKEND_ANY_GPU);
  EXPECT_EQ(library_backend_for_setting(3), TRANSCRIBE_BACKEND_METAL);
  EXPECT_EQ(library_backend_for_setting(4), TRANSCRIBE_BACKEND_VULKAN);
  EXPECT_TRUE(backend_available(*library(), TRANSCRIBE_BACKEND_CUDA));
  use_library("device = cpu | CPU | | | 1 | 0 | 0\n");
  EXPECT_FALSE(backend_available(*library(), TRANSCRIBE_BACKEND_CUDA));
  EXPECT_FALSE(backend_available(*library(), TRANSCRIBE_BACKEND_VULKAN));
  EXPECT_TRUE(backend_available(*library(), TRANSCRIBE_BACKEND_CPU));
}

}  // namespace
}  // namespace murmex::engines::native
