#include "cli/program.h"

#include <memory>
#include <utility>

#include <fmt/core.h>

#include "app_context/app_handle.h"
#include "assembly/assembly.h"
#include "assembly/log_outputs.h"
#include "assembly/speech_start.h"
#include "brand/brand.h"
#include "cli/cli_args.h"
#include "common/log.h"
#include "engines/native/backends.h"
#include "engines/native/transcribe_library.h"
#include "models/model_manager.h"
#include "platform/system_platform.h"
#include "settings/portable.h"
#include "settings/settings_service.h"
#include "transcription/transcription_manager.h"

namespace murmex::cli {
namespace {

// The transcription service as the headless job sees it.
class ManagerTranscriber final : public HeadlessTranscriber {
 public:
  explicit ManagerTranscriber(std::shared_ptr<transcription::TranscriptionManager> manager)
      : manager_(std::move(manager)) {}
  Status load_model(const std::string& model_id, std::optional<std::uint64_t> device_index) override {
    return manager_->load_model(model_id, device_index);
  }
  bool is_model_loaded() override { return manager_->is_model_loaded(); }
  void unload_model() override { manager_->unload_model(); }
  Result<std::string> transcribe(std::vector<float> samples) override {
    return manager_->transcribe(std::move(samples));
  }
  // Read under the engine lock: the speech library's binding for its models,
  // "onnx" for every other engine.
  std::optional<std::string> bound_backend() override {
    auto engine = manager_->lock_engine();
    if (!engine.has_engine()) return std::nullopt;
    return engine.bound_backend().value_or("onnx");
  }

 private:
  std::shared_ptr<transcription::TranscriptionManager> manager_;
};

int run_headless_program(const CliArgs& args, JobOutput& output) {
  auto platform = platform::make_system_platform(brand::brand().identifier);
  settings::init_portable_mode(*platform.process);
  AppHandle app(std::move(platform));
  // The console's lines go to standard error, so standard output carries only
  // the job's results; the log file is the desktop program's.
  auto logging = assembly::configure_logging(app, [&output](std::string_view line) { output.err(line); });
  // The services registered for the run hold copies of the handle, and the
  // handle their registry: the run lets go of them itself, after its work on
  // the runtime has ended.
  struct Release {
    const AppHandle& app;
    ~Release() {
      app.runtime().shutdown();
      app.state().clear();
    }
  } release{app};
  // Before the speech library starts logging: its debug lines are user content.
  log::set_content_logging(settings::get_settings(app).log_content);

  // A model listing alone needs no speech library; loading one costs start-up time.
  std::shared_ptr<engines::native::TranscribeLibrary> library;
  if (args.list_devices || args.transcribe_file) library = assembly::open_speech_library(*app.platform().process);

  // The transcription service only for a transcription: listings stay quick.
  assembly::SpeechParts parts;
  parts.library = library;
  parts.transcription = args.transcribe_file.has_value();
  auto speech = assembly::assemble_speech(app, std::move(parts));
  if (!speech) {
    output.err(fmt::format("error: {}\n", speech.error()));
    return 1;
  }
  std::vector<engines::native::BackendDevice> devices;
  if (library || speech->transcription) devices = assembly::start_speech_backends(app, library.get());
  std::optional<ManagerTranscriber> transcriber;
  if (speech->transcription) transcriber.emplace(speech->transcription);
  HeadlessServices services;
  services.list_devices = [&] { return devices; };
  services.list_models = [&] { return speech->models->list_available_models(); };
  services.selected_model = [&] { return settings::get_settings(app).selected_model; };
  services.transcriber = transcriber ? &*transcriber : nullptr;
  services.clock = &app.clock();
  return run_headless(services, args, output);
}

}  // namespace

void StdioOutput::out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), out_); }
void StdioOutput::err(std::string_view text) { std::fwrite(text.data(), 1, text.size(), err_); }
void StdioOutput::flush() {
  (void)std::fflush(out_);
  (void)std::fflush(err_);
}

int run_program(std::span<const std::string> argv, StdioOutput& output, const DesktopProgram& desktop) {
  const ParsedCommandLine parsed = parse_command_line(argv);
  if (!parsed.args) {
    output.out(parsed.out);
    output.err(parsed.err);
    return parsed.exit_code;
  }
  if (!is_headless(*parsed.args)) return desktop(*parsed.args);
  return run_headless_program(*parsed.args, output);
}

}  // namespace murmex::cli
