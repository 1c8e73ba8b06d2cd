#include "cli/headless_job.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/wav_writer.h"
#include "common/testing/test_files.h"
#include "common/utf8_path.h"
#include "platform/testing/system_texts.h"

namespace murmex::cli {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::Pair;

struct CapturedOutput final : JobOutput {
  std::string stdout_text;
  std::string stderr_text;
  void out(std::string_view text) override { stdout_text += text; }
  void err(std::string_view text) override { stderr_text += text; }
};

// A transcription service whose loads and runs take the time the test says,
// on the test's clock.
struct FakeTranscriber final : HeadlessTranscriber {
  explicit FakeTranscriber(ManualClock& clock) : clock(&clock) {}

  Status load_model(const std::string& id, std::optional<std::uint64_t> device) override {
    loads.emplace_back(id, device);
    clock->advance(load_time);
    if (loads.size() > 1 && reload_error) return Error{*reload_error};
    if (load_error) return Error{*load_error};
    loaded = true;
    return {};
  }
  bool is_model_loaded() override { return loaded; }
  void unload_model() override {
    ++unloads;
    loaded = false;
  }
  Result<std::string> transcribe(std::vector<float> samples) override {
    const std::size_t run = sample_counts.size();
    sample_counts.push_back(samples.size());
    clock->advance(run < run_times.size() ? run_times[run] : 0ms);
    if (fail_run == run + 1) return Error{"Parakeet transcription failed: inference error: boom"};
    if (unload_after_each_run) loaded = false;
    return "text of run " + std::to_string(run + 1);
  }
  std::optional<std::string> bound_backend() override { return backend; }

  ManualClock* clock;
  Clock::Duration load_time = 1500ms;
  std::vector<Clock::Duration> run_times;
  std::optional<std::string> load_error;
  std::optional<std::string> reload_error;
  std::size_t fail_run = 0;  // 1-based; 0 never
  bool unload_after_each_run = false;
  std::optional<std::string> backend = "onnx";

  bool loaded = false;
  int unloads = 0;
  std::vector<std::pair<std::string, std::optional<std::uint64_t>>> loads;
  std::vector<std::size_t> sample_counts;
};

models::ModelInfo model(std::string id, std::string name, bool downloaded, bool recommended) {
  models::ModelInfo m;
  m.id = std::move(id);
  m.name = std::move(name);
  m.is_downloaded = downloaded;
  m.is_recommended = recommended;
  return m;
}

engines::native::BackendDevice device(std::optional<std::uint32_t> index, std::string kind, std::string name,
                                      std::string description, std::uint64_t memory) {
  engines::native::BackendDevice d;
  d.index = index;
  d.kind = std::move(kind);
  d.name = std::move(name);
  d.description = std::move(description);
  d.total_memory = memory;
  return d;
}

struct JobTest : ::testing::Test {
  JobTest() {
    services.list_devices = [this] { return devices; };
    services.list_models = [this] { return models; };
    services.selected_model = [this] { return selected; };
    services.transcriber = &transcriber;
    services.clock = &clock;
    // One second of audio.
    EXPECT_TRUE(audio::save_wav_file(wav, std::vector<float>(16000, 0.25f)).ok());
    args.transcribe_file = wav;
  }

  int run() { return run_headless_job(services, args, output); }

  // The one-second file with its last sample cut in half.
  std::filesystem::path cut_wav() {
    const std::string whole = test_support::read_file(wav);
    test_support::write_file(dir / "cut.wav", std::string_view(whole).substr(0, whole.size() - 1));
    return dir / "cut.wav";
  }

  test_support::ScratchDir dir;
  std::filesystem::path wav = dir / "speech.wav";
  ManualClock clock;
  FakeTranscriber transcriber{clock};
  std::vector<engines::native::BackendDevice> devices;
  std::vector<models::ModelInfo> models;
  std::string selected = "selected-model";
  HeadlessServices services;
  CliArgs args;
  CapturedOutput output;
};

TEST_F(JobTest, ListsDevices) {
  args = {};
  args.list_devices = true;
  args.list_models = true;  // not performed: the device list ends a run without a file
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(output.stdout_text, "No compute devices are registered with the speech library.\n");

  devices = {device(0, "cpu", "CPU", "", 3ull << 20), device(std::nullopt, "cuda", "CUDA0", "RTX 4090", (24ull << 30) + 5)};
  output = {};
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(output.stdout_text,
            "Compute devices of the speech library:\n"
            "  index=0 kind=cpu name=CPU vram=3MB\n"
            "  index=- kind=cuda name=RTX 4090 vram=24576MB\n");
  EXPECT_EQ(output.stderr_text, "");
  EXPECT_TRUE(transcriber.loads.empty());
}

TEST_F(JobTest, ListsModelsAsTextOrJson) {
  args = {};
  args.list_models = true;
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(output.stdout_text, "No models available.\n");

  args.json = true;
  output = {};
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(output.stdout_text, "[]\n");

  models = {model("long-model-id", "Long", true, true), model("é", "Accented", false, false)};
  args.json = false;
  output = {};
  EXPECT_EQ(run(), 0);
  // Padding counts bytes: "é" is two.
  EXPECT_EQ(output.stdout_text,
            "Available models (✓ = installed):\n"
            "  ✓  long-model-id  Long  [recommended]\n"
            "     é             Accented\n");

  args.json = true;
  output = {};
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(output.stdout_text, models::model_list_json(models, 2) + "\n");
  EXPECT_EQ(output.stdout_text.substr(0, 20), "[\n  {\n    \"id\": \"lon");
}

TEST_F(JobTest, TranscribesAndReportsTimings) {
  args.repeat = 3;
  args.device_index = 7;
  args.model = "m1";
  transcriber.run_times = {30ms + 999us, 10ms, 20ms};
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(output.stderr_text, "");
  EXPECT_EQ(output.stdout_text,
            "model=m1 device=index 7 backend=onnx audio=1.00s load=1500ms best=10ms rtf=100.00x\n"
            "text: text of run 3\n");
  EXPECT_THAT(transcriber.loads, ElementsAre(Pair("m1", std::optional<std::uint64_t>(7))));
  EXPECT_THAT(transcriber.sample_counts, ElementsAre(16000, 16000, 16000));

  args.json = true;
  output = {};
  transcriber = FakeTranscriber(clock);
  transcriber.run_times = {30ms + 999us, 10ms, 20ms};
  transcriber.backend = std::nullopt;
  args.device_index.reset();
  args.model.reset();
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(output.stdout_text,
            "{\"audio_secs\":1.0,\"best_ms\":10,\"bound_backend\":null,\"load_ms\":1500,\"model\":\"selected-model\","
            "\"requested_device\":\"settings\",\"rtf\":100.0,\"text\":\"text of run 3\",\"transcribe_ms\":[30,10,20]}\n");
}

TEST_F(JobTest, RunCountAndFastRuns) {
  struct Case {
    std::optional<std::uint64_t> repeat;
    std::size_t runs;
  };
  for (const Case& c : {Case{std::nullopt, 1}, Case{0, 1}, Case{1, 1}, Case{2, 2}}) {
    transcriber = FakeTranscriber(clock);
    transcriber.backend = std::nullopt;
    args.repeat = c.repeat;
    output = {};
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(transcriber.sample_counts.size(), c.runs);
    // Runs that take no time make best_ms 0, and the rate 0 rather than infinite.
    EXPECT_THAT(output.stdout_text, ::testing::StartsWith("model=selected-model device=settings backend=? audio=1.00s "
                                                          "load=1500ms best=0ms rtf=0.00x\n"));
  }
}

TEST_F(JobTest, ReloadsAnUnloadedModelWithoutTimingIt) {
  args.repeat = 2;
  args.model = "m1";
  args.device_index = 1;
  transcriber.unload_after_each_run = true;
  transcriber.run_times = {40ms, 50ms};
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(transcriber.loads.size(), 2u);
  EXPECT_EQ(transcriber.loads[1], transcriber.loads[0]);
  EXPECT_THAT(output.stdout_text, ::testing::HasSubstr(" load=1500ms best=40ms "));

  transcriber = FakeTranscriber(clock);
  transcriber.unload_after_each_run = true;
  transcriber.reload_error = "model file vanished";
  output = {};
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(output.stderr_text, "error: reload before run 2 failed: model file vanished\n");
  EXPECT_EQ(output.stdout_text, "");
}

TEST_F(JobTest, FailuresEndTheJobWithTheirCode) {
  struct Case {
    const char* name;
    void (*setup)(JobTest&);
    int code;
    std::string err;
  };
  const Case cases[] = {
      {"load fails",
       [](JobTest& t) {
         t.transcriber.load_error = "model not found: m1";
         t.args.model = "m1";
       },
       1, "error: load_model('m1') failed: model not found: m1\n"},
      {"second run fails",
       [](JobTest& t) {
         t.transcriber.fail_run = 2;
         t.args.repeat = 3;
       },
       1, "error: transcribe failed: Parakeet transcription failed: inference error: boom\n"},
      {"empty --model", [](JobTest& t) { t.args.model = ""; }, 2,
       "error: no model selected (pass --model or pick one in the app)\n"},
      {"nothing selected", [](JobTest& t) { t.selected = ""; }, 2,
       "error: no model selected (pass --model or pick one in the app)\n"},
      {"a bad file comes before a missing model",
       [](JobTest& t) {
         t.selected = "";
         t.args.transcribe_file = t.dir / "missing.wav";
       },
       2, "error: cannot open {file}: " + test_support::missing_file_text() + "\n"},
      {"samples missing behind a good header", [](JobTest& t) { t.args.transcribe_file = t.cut_wav(); }, 2,
       "error: failed to read {file}: Failed to read enough bytes.\n"},
      // The samples are read only once the model is settled.
      {"a missing model comes before the samples",
       [](JobTest& t) {
         t.selected = "";
         t.args.transcribe_file = t.cut_wav();
       },
       2, "error: no model selected (pass --model or pick one in the app)\n"},
      {"a failed load comes before the samples",
       [](JobTest& t) {
         t.transcriber.load_error = "Model not found: m1";
         t.args.model = "m1";
         t.args.transcribe_file = t.cut_wav();
       },
       1, "error: load_model('m1') failed: Model not found: m1\n"},
  };
  for (const auto& c : cases) {
    transcriber = FakeTranscriber(clock);
    selected = "selected-model";
    args = {};
    args.transcribe_file = wav;
    args.list_models = true;  // printed before the file is looked at
    output = {};
    c.setup(*this);
    EXPECT_EQ(run(), c.code) << c.name;
    std::string err = c.err;
    if (auto at = err.find("{file}"); at != std::string::npos) err.replace(at, 6, utf8_path(*args.transcribe_file));
    EXPECT_EQ(output.stderr_text, err) << c.name;
    EXPECT_EQ(output.stdout_text, "No models available.\n") << c.name;
  }
}

TEST_F(JobTest, ListingsThenResultInJson) {
  args.list_models = true;
  args.json = true;
  models = {model("a", "A", true, false)};
  EXPECT_EQ(run(), 0);
  const std::string list = models::model_list_json(models, 2) + "\n";
  ASSERT_EQ(output.stdout_text.substr(0, list.size()), list);
  EXPECT_THAT(output.stdout_text.substr(list.size()), ::testing::MatchesRegex("\\{\"audio_secs\":1\\.0,.*\\]\\}\n"));
}

TEST_F(JobTest, TheWholeRunUnloadsTheModel) {
  EXPECT_EQ(run_headless(services, args, output), 0);
  EXPECT_EQ(transcriber.unloads, 1);
  EXPECT_FALSE(transcriber.loaded);
}

}  // namespace
}  // namespace murmex::cli
