// The headless job of the command line: lists the speech library's compute
// devices, lists the models, and transcribes one WAV file, printing results on
// standard output and errors on standard error, and returning the exit code.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_args.h"
#include "common/clock.h"
#include "common/result.h"
#include "engines/native/backends.h"
#include "models/model_info.h"

namespace murmex::cli {

// What the job needs of the transcription service.
class HeadlessTranscriber {
 public:
  virtual ~HeadlessTranscriber() = default;
  // `device_index` picks a compute device of the speech library instead of the settings.
  virtual Status load_model(const std::string& model_id, std::optional<std::uint64_t> device_index) = 0;
  virtual bool is_model_loaded() = 0;
  virtual void unload_model() = 0;
  virtual Result<std::string> transcribe(std::vector<float> samples) = 0;
  // The back end the loaded engine runs on ("onnx" for every ONNX engine);
  // nothing when no engine is loaded.
  virtual std::optional<std::string> bound_backend() = 0;
};

// Where the job's two kinds of output go.
class JobOutput {
 public:
  virtual ~JobOutput() = default;
  virtual void out(std::string_view text) = 0;
  virtual void err(std::string_view text) = 0;
};

struct HeadlessServices {
  std::function<std::vector<engines::native::BackendDevice>()> list_devices;
  std::function<std::vector<models::ModelInfo>()> list_models;
  // The stored selection; empty when none.
  std::function<std::string()> selected_model;
  HeadlessTranscriber* transcriber = nullptr;
  // Timings read this clock's monotonic time.
  Clock* clock = nullptr;
};

// What one transcription job measured.
struct TranscriptionReport {
  std::string model;
  std::string requested_device;
  std::optional<std::string> bound_backend;
  double audio_secs = 0;
  std::uint64_t load_ms = 0;
  std::vector<std::uint64_t> transcribe_ms;
  std::uint64_t best_ms = 0;
  double rtf = 0;
  std::string text;
};

// One line of compact JSON, keys sorted, with its newline.
std::string report_json(const TranscriptionReport& report);
// The two lines of the plain form.
std::string report_text(const TranscriptionReport& report);

// The job; returns the exit code (0 success, 1 a model or transcription
// failure, 2 an unusable file or no model). A transcription checks the WAV
// header, then the model (chosen and loaded), and only then reads the samples.
// Leaves a loaded model loaded.
int run_headless_job(const HeadlessServices& services, const CliArgs& args, JobOutput& output);

// The whole headless run: the job, then the model unloaded; returns the code.
int run_headless(const HeadlessServices& services, const CliArgs& args, JobOutput& output);

}  // namespace murmex::cli
