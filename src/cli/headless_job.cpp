#include "cli/headless_job.h"

#include <algorithm>
#include <chrono>

#include <fmt/core.h>

#include "audio/wav_reader.h"
#include "common/json_write.h"
#include "common/utf8_path.h"

namespace murmex::cli {
namespace {

constexpr std::uint64_t kMebibyte = 1024 * 1024;

void list_devices(const HeadlessServices& services, JobOutput& output) {
  const auto devices = services.list_devices();
  if (devices.empty()) {
    output.out("No compute devices are registered with the speech library.\n");
    return;
  }
  std::string text = "Compute devices of the speech library:\n";
  for (const auto& device : devices) {
    text += fmt::format("  index={} kind={} name={} vram={}MB\n",
                        device.index ? std::to_string(*device.index) : std::string("-"), device.kind,
                        device.description.empty() ? device.name : device.description,
                        device.total_memory / kMebibyte);
  }
  output.out(text);
}

void list_models(const HeadlessServices& services, bool json, JobOutput& output) {
  const auto models = services.list_models();
  if (json) {
    output.out(models::model_list_json(models, 2) + "\n");
    return;
  }
  if (models.empty()) {
    output.out("No models available.\n");
    return;
  }
  std::size_t width = 0;
  for (const auto& model : models) width = std::max(width, model.id.size());
  std::string text = "Available models (✓ = installed):\n";
  for (const auto& model : models) {
    text += "  ";
    text += model.is_downloaded ? "✓" : " ";
    text += "  ";
    text += model.id;
    text.append(width - model.id.size(), ' ');
    text += "  ";
    text += model.name;
    if (model.is_recommended) text += "  [recommended]";
    text += '\n';
  }
  output.out(text);
}

// Whole milliseconds between two readings; a reading that went back counts as 0.
std::uint64_t elapsed_ms(Clock::TimePoint start, Clock::TimePoint end) {
  if (end <= start) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count());
}

int transcribe_file(const HeadlessServices& services, const CliArgs& args, JobOutput& output) {
  const std::filesystem::path& path = *args.transcribe_file;
  {
    auto reader = audio::open_wav_reader(path);
    if (!reader) {
      output.err(fmt::format("error: cannot open {}: {}\n", utf8_path(path), reader.error()));
      return 2;
    }
    const audio::WavSpec& spec = reader->spec();
    if (spec.sample_rate != 16000 || spec.channels != 1 || spec.bits_per_sample != 16 ||
        spec.sample_format != audio::WavSampleFormat::Int) {
      output.err(fmt::format("error: expected 16 kHz mono 16-bit PCM WAV, got {} Hz / {} ch / {}-bit {}\n",
                             spec.sample_rate, spec.channels, spec.bits_per_sample,
                             audio::wav_sample_format_name(spec.sample_format)));
      return 2;
    }
  }
  TranscriptionReport report;
  report.model = args.model ? *args.model : services.selected_model();
  if (report.model.empty()) {
    output.err("error: no model selected (pass --model or pick one in the app)\n");
    return 2;
  }
  report.requested_device = args.device_index ? fmt::format("index {}", *args.device_index) : "settings";

  // The model and device are settled before the samples are read: a long
  // recording costs time and memory that a mistyped model id must not wait on.
  HeadlessTranscriber& transcriber = *services.transcriber;
  Clock& clock = *services.clock;
  const auto load_start = clock.now();
  if (auto loaded = transcriber.load_model(report.model, args.device_index); !loaded) {
    output.err(fmt::format("error: load_model('{}') failed: {}\n", report.model, loaded.error()));
    return 1;
  }
  report.load_ms = elapsed_ms(load_start, clock.now());
  report.bound_backend = transcriber.bound_backend();

  auto samples = audio::read_wav_samples(path);
  if (!samples) {
    output.err(fmt::format("error: failed to read {}: {}\n", utf8_path(path), samples.error()));
    return 2;
  }
  report.audio_secs = static_cast<double>(samples->size()) / 16000.0;

  const std::uint64_t runs = std::max<std::uint64_t>(args.repeat.value_or(1), 1);
  for (std::uint64_t run = 1; run <= runs; ++run) {
    // The idle-unload policy may have let the model go since the last run.
    if (!transcriber.is_model_loaded()) {
      if (auto reloaded = transcriber.load_model(report.model, args.device_index); !reloaded) {
        output.err(fmt::format("error: reload before run {} failed: {}\n", run, reloaded.error()));
        return 1;
      }
    }
    const auto start = clock.now();
    auto text = transcriber.transcribe(*samples);
    const auto end = clock.now();
    if (!text) {
      output.err(fmt::format("error: transcribe failed: {}\n", text.error()));
      return 1;
    }
    report.text = std::move(text).value();
    report.transcribe_ms.push_back(elapsed_ms(start, end));
  }
  report.best_ms = *std::min_element(report.transcribe_ms.begin(), report.transcribe_ms.end());
  report.rtf = report.best_ms == 0 ? 0.0 : report.audio_secs / (static_cast<double>(report.best_ms) / 1000.0);
  output.out(args.json ? report_json(report) : report_text(report));
  return 0;
}

}  // namespace

std::string report_json(const TranscriptionReport& report) {
  std::string out;
  json::TextSink sink(out);
  sink.begin_object();
  sink.key("audio_secs");
  sink.number(report.audio_secs);
  sink.key("best_ms");
  sink.unsigned_integer(report.best_ms);
  sink.key("bound_backend");
  if (report.bound_backend) {
    sink.string(*report.bound_backend);
  } else {
    sink.null();
  }
  sink.key("load_ms");
  sink.unsigned_integer(report.load_ms);
  sink.key("model");
  sink.string(report.model);
  sink.key("requested_device");
  sink.string(report.requested_device);
  sink.key("rtf");
  sink.number(report.rtf);
  sink.key("text");
  sink.string(report.text);
  sink.key("transcribe_ms");
  sink.begin_array();
  for (std::uint64_t ms : report.transcribe_ms) sink.unsigned_integer(ms);
  sink.end_array();
  sink.end_object();
  out += '\n';
  return out;
}

std::string report_text(const TranscriptionReport& report) {
  return fmt::format("model={} device={} backend={} audio={:.2f}s load={}ms best={}ms rtf={:.2f}x\ntext: {}\n",
                     report.model, report.requested_device, report.bound_backend.value_or("?"), report.audio_secs,
                     report.load_ms, report.best_ms, report.rtf, report.text);
}

int run_headless_job(const HeadlessServices& services, const CliArgs& args, JobOutput& output) {
  if (args.list_devices) {
    list_devices(services, output);
    if (!args.transcribe_file) return 0;
  }
  if (args.list_models) {
    list_models(services, args.json, output);
    if (!args.transcribe_file) return 0;
  }
  if (!args.transcribe_file) return 0;
  return transcribe_file(services, args, output);
}

int run_headless(const HeadlessServices& services, const CliArgs& args, JobOutput& output) {
  const int code = run_headless_job(services, args, output);
  if (services.transcriber) services.transcriber->unload_model();
  return code;
}

}  // namespace murmex::cli
