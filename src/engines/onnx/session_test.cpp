#include "engines/onnx/session.h"

#include <array>
#include <cstdlib>
#include <functional>
#include <optional>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/testing/test_files.h"
#include "engines/onnx/canary.h"
#include "engines/onnx/cohere.h"
#include "engines/onnx/gigaam.h"
#include "engines/onnx/moonshine.h"
#include "engines/onnx/moonshine_streaming.h"
#include "engines/onnx/ort_session.h"
#include "engines/onnx/parakeet.h"
#include "engines/onnx/sense_voice.h"
#include "engines/testing/engine_fixtures.h"
#include "platform/dynamic_library.h"
#include "platform/testing/child_process.h"

namespace murmex::engines {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;
using testing::fixture_path;
using testing::messages_at;

void touch(const fs::path& path) { std::ofstream(path) << "x"; }

// Restores the process-wide preference whatever a test set.
struct AcceleratorReset {
  ~AcceleratorReset() { set_ort_accelerator(OrtAccelerator::Auto); }
};

TEST(ResolveModelFile, PrefersTheQuantisedVariantAndLogsTheChoice) {
  ScratchDir dir("resolve");
  touch(dir / "model.onnx");
  touch(dir / "encoder-model.int8.onnx");
  struct Case {
    std::string name;
    Quantization quantization;
    fs::path expected;
    std::vector<std::string> info, warn;
  };
  const std::string int8_encoder = (dir / "encoder-model.int8.onnx").string();
  const Case cases[] = {
      // Only the plain file: one warning naming the variant, the plain file returned.
      {"model", Quantization::Int8, dir / "model.onnx", {},
       {"int8 model not found at " + (dir / "model.int8.onnx").string() + ", falling back to model.onnx"}},
      {"encoder-model", Quantization::Int8, dir / "encoder-model.int8.onnx", {"Loading int8 model: " + int8_encoder}, {}},
      {"model", Quantization::Fp16, dir / "model.onnx", {},
       {"fp16 model not found at " + (dir / "model.fp16.onnx").string() + ", falling back to model.onnx"}},
      // Plain precision: no look at the disk, no log line, even for a missing file.
      {"absent", Quantization::Fp32, dir / "absent.onnx", {}, {}},
  };
  for (const Case& c : cases) {
    log::ScopedCapture capture;
    EXPECT_EQ(resolve_model_file(dir.path(), c.name, c.quantization), c.expected) << c.name;
    EXPECT_EQ(messages_at(*capture, log::Level::Info), c.info) << c.name;
    EXPECT_EQ(messages_at(*capture, log::Level::Warn), c.warn) << c.name;
  }
}

TEST(CreateOnnxSession, ListsTheModelsInputsOutputsAndMetadata) {
  log::ScopedCapture capture;
  auto session = create_onnx_session(fixture_path("session/probe.onnx"), 0u);
  ASSERT_TRUE(session.ok()) << session.error().message();
  ASSERT_EQ(session->inputs().size(), 2u);
  EXPECT_EQ(session->inputs()[0].name, "x");
  EXPECT_EQ(session->inputs()[0].element_type, static_cast<int>(ElementType::Float));
  EXPECT_EQ(session->inputs()[0].shape, (std::vector<std::int64_t>{1, -1, 4}));
  EXPECT_EQ(session->inputs()[1].name, "n");
  EXPECT_EQ(session->outputs()[1].element_type, static_cast<int>(ElementType::Int64));
  EXPECT_EQ(session->input_names(), (std::vector<std::string>{"x", "n"}));
  EXPECT_EQ(messages_at(*capture, log::Level::Info),
            (std::vector<std::string>{"Model input: name=x, type=tensor(float)[1, T, 4]",
                                      "Model input: name=n, type=tensor(int64)[1]",
                                      "Model output: name=y, type=tensor(float)[1, T, 4]",
                                      "Model output: name=m, type=tensor(int64)[1]"}));

  auto comment = session->metadata("comment");
  ASSERT_TRUE(comment.ok());
  EXPECT_EQ(*comment, std::optional<std::string>("probe model"));
  auto absent = session->metadata("blank_id");
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->has_value());
}

TEST(CreateOnnxSession, FailuresAreInferenceErrors) {
  ScratchDir dir("session");
  const fs::path missing = dir / "model.onnx";
  auto absent = create_onnx_session(missing);
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.error().kind(), EngineError::Kind::Inference);
  EXPECT_EQ(absent.error().message(), "inference error: File at `" + missing.string() + "` does not exist");

  std::ofstream(dir / "garbage.onnx") << "this is not a model";
  std::vector<const char*> refused_names = {"garbage.onnx"};
#ifndef _WIN32  // Windows keeps no FIFOs in its file system
  // A pipe at the model's place fails at once instead of holding the load.
  ASSERT_TRUE(test_support::make_fifo(dir / "pipe.onnx"));
  refused_names.push_back("pipe.onnx");
#endif
  for (const char* name : refused_names) {
    auto refused = create_onnx_session(dir / name);
    ASSERT_FALSE(refused.ok()) << name;
    EXPECT_EQ(refused.error().kind(), EngineError::Kind::Inference) << name;
    EXPECT_FALSE(refused.error().text().empty()) << name;
  }
}

// The child half of the test below, run from a folder where a file that is
// not a library lies in ONNX Runtime's place. The runtime is loaded when the
// first model is; when it cannot be, every engine load fails with the loader's
// reason instead of crashing, and the same loads work once the runtime is found.
TEST(CreateOnnxSessionChild, WithoutTheRuntime) {
  const char* bad = std::getenv("MURMEX_BAD_RUNTIME");
  if (bad == nullptr) GTEST_SKIP() << "runs only as the child of CreateOnnxSession.WithoutTheRuntime...";
  struct Case {
    std::string fixture;
    std::function<std::optional<EngineError>(const fs::path&)> load;
  };
  auto error_of = [](auto result) -> std::optional<EngineError> {
    if (result.ok()) return std::nullopt;
    return result.error();
  };
  const Case cases[] = {
      {"session/probe.onnx", [&](const fs::path& p) { return error_of(create_onnx_session(p)); }},
      {"canary/flash", [&](const fs::path& p) { return error_of(load_canary(p)); }},
      {"cohere/base", [&](const fs::path& p) { return error_of(load_cohere(p)); }},
      {"gigaam/base", [&](const fs::path& p) { return error_of(load_gigaam(p)); }},
      {"moonshine/base", [&](const fs::path& p) { return error_of(load_moonshine(p)); }},
      {"moonshine_streaming/base", [&](const fs::path& p) { return error_of(load_moonshine_streaming(p)); }},
      {"parakeet/base", [&](const fs::path& p) { return error_of(load_parakeet(p)); }},
      {"sense_voice/base", [&](const fs::path& p) { return error_of(load_sense_voice(p)); }},
  };
  for (const Case& c : cases) {
    std::optional<EngineError> error = c.load(fixture_path(c.fixture));
    ASSERT_TRUE(error.has_value()) << c.fixture;
    EXPECT_EQ(error->kind(), EngineError::Kind::Inference) << c.fixture;
    EXPECT_EQ(
        error->message().rfind(
            "inference error: ONNX Runtime could not be loaded: cannot load library " + std::string(bad) + ": ", 0),
        0u)
        << c.fixture << ": " << error->message();
  }
  ASSERT_TRUE(fs::remove(bad));
  for (const Case& c : cases) {
    std::optional<EngineError> error = c.load(fixture_path(c.fixture));
    EXPECT_FALSE(error.has_value()) << c.fixture << ": " << error->message();
  }
}

TEST(CreateOnnxSession, WithoutTheRuntimeEveryEngineLoadFailsWithTheReason) {
  ScratchDir dir("no-runtime");
  const fs::path bad = fs::canonical(dir.path()) / platform::shared_library_file_name("onnxruntime");
  std::ofstream(bad) << "not a library";
  Status passed =
      test_support::pass_test_from(bad.parent_path(), test_support::this_test_program(),
                                   "CreateOnnxSessionChild.WithoutTheRuntime", {"MURMEX_BAD_RUNTIME=" + bad.string()});
  EXPECT_TRUE(passed) << passed.error();
}

TEST(CreateOnnxSession, GpuPreferencesWarnOncePerSessionAndRunOnTheCpu) {
  AcceleratorReset reset;
  struct Case {
    OrtAccelerator accelerator;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {OrtAccelerator::Auto, {}},
      {OrtAccelerator::Cpu, {}},
      {OrtAccelerator::Cuda, {"Accelerator set to CUDA but ort-cuda feature is not enabled; falling back to CPU"}},
      {OrtAccelerator::DirectMl,
       {"Accelerator set to DirectML but ort-directml feature is not enabled; falling back to CPU"}},
      {OrtAccelerator::Rocm, {"Accelerator set to ROCm but ort-rocm feature is not enabled; falling back to CPU"}},
      {OrtAccelerator::WebGpu, {}},
  };
  for (const Case& c : cases) {
    set_ort_accelerator(c.accelerator);
    EXPECT_EQ(ort_accelerator(), c.accelerator);
    log::ScopedCapture capture;
    auto session = create_onnx_session(fixture_path("session/probe.onnx"));
    ASSERT_TRUE(session.ok()) << accelerator_name(c.accelerator);
    EXPECT_EQ(messages_at(*capture, log::Level::Warn), c.warnings) << accelerator_name(c.accelerator);
  }
}

TEST(SessionRunner, RunsByNameAndLeavesUndeclaredOutputsEmpty) {
  auto session = create_onnx_session(fixture_path("session/probe.onnx"));
  ASSERT_TRUE(session.ok());
  SessionRunner runner(*session, {"x", "n"}, {"absent", "y"});
  std::vector<float> x{1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<std::int64_t> n{2};
  const std::array<std::int64_t, 3> x_shape{1, 2, 4};
  const std::array<std::int64_t, 1> n_shape{1};
  std::array<Ort::Value, 2> inputs{tensor_over<float>(x, x_shape), tensor_over<std::int64_t>(n, n_shape)};
  const auto before = run_time_on_this_thread();
  ASSERT_TRUE(runner.run(inputs).ok());
  EXPECT_GT(run_time_on_this_thread(), before);
  EXPECT_EQ(runner.output(0), nullptr);
  ASSERT_NE(runner.output(1), nullptr);
  auto y = tensor_data<float>(*runner.output(1), "y");
  ASSERT_TRUE(y.ok());
  EXPECT_EQ(y->shape, (std::vector<std::int64_t>{1, 2, 4}));
  EXPECT_EQ(std::vector<float>(y->values().begin(), y->values().end()),
            (std::vector<float>{2, 4, 6, 8, 10, 12, 14, 16}));
  // Read as the wrong element type: an orderly error, not a reinterpretation.
  auto wrong = tensor_data<std::int64_t>(*runner.output(1), "y");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().message(), "inference error: Output y holds float values, expected int64");

  // A shape the model refuses fails the run with ONNX Runtime's message.
  const std::array<std::int64_t, 3> bad_shape{1, 4, 2};
  std::array<Ort::Value, 2> bad{tensor_over<float>(x, bad_shape), tensor_over<std::int64_t>(n, n_shape)};
  auto failed = runner.run(bad);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind(), EngineError::Kind::Inference);
}

}  // namespace
}  // namespace murmex::engines
