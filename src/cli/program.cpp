#include "cli/program.h"

#include <memory>
#include <utility>

#include <fmt/core.h>

#include "app_context/app_handle.h"
#include "brand/brand.h"
#include "cli/cli_args.h"
#include "common/log.h"
#include "engines/native/backends.h"
#include "engines/native/transcribe_library.h"
#include "models/model_manager.h"
#include "platform/dynamic_library.h"
#include "platform/linux/linux_platform.h"
#include "settings/portable.h"
#include "settings/settings_service.h"

namespace murmex::cli {
namespace {

constexpr std::string_view kLogTarget = "murmex_app_lib::cli";

// The speech library sits beside the executable; without it the device list
// is empty and its models cannot load.
std::shared_ptr<engines::native::TranscribeLibrary> open_speech_library(const AppHandle& app) {
  auto exe = app.platform().process->executable_path();
  if (!exe) {
    LOG_WARN(kLogTarget, "Cannot find the speech library: {}", exe.error());
    return nullptr;
  }
  auto library = engines::native::TranscribeLibrary::open(
      *platform::system_library_loader(), engines::native::transcribe_library_path(exe->parent_path()));
  if (!library) {
    LOG_WARN(kLogTarget, "Speech library not loaded: {}", library.error());
    return nullptr;
  }
  return std::move(library).value();
}

// Until the transcription service is part of the program, a model load says so.
class NoTranscriptionService final : public HeadlessTranscriber {
 public:
  Status load_model(const std::string&, std::optional<std::uint64_t>) override {
    return Error{"the transcription service is not part of this build yet"};
  }
  bool is_model_loaded() override { return false; }
  void unload_model() override {}
  Result<std::string> transcribe(std::vector<float>) override {
    return Error{"the transcription service is not part of this build yet"};
  }
  std::optional<std::string> bound_backend() override { return std::nullopt; }
};

// In a headless run the log's console lines go to standard error, so standard
// output carries only results. Warnings and errors only: what a user of the
// command line needs to see when something is off.
class StandardErrorLog final : public log::Output {
 public:
  explicit StandardErrorLog(JobOutput& output) : output_(output) {}
  bool enabled(log::Level level, std::string_view) const override { return level <= log::Level::Warn; }
  void write(const log::Record& record) override {
    output_.err(fmt::format("{} {}: {}\n", log::level_name(record.level), record.target, record.message));
  }

 private:
  JobOutput& output_;
};

int run_headless_program(const CliArgs& args, JobOutput& output) {
  auto console = std::make_shared<StandardErrorLog>(output);
  log::add_output(console);
  struct Detach {
    std::shared_ptr<log::Output> console;
    ~Detach() { log::remove_output(console); }
  } detach{console};

  auto platform = platform::linux_desktop::make_linux_platform(brand::brand().identifier);
  settings::init_portable_mode(*platform.process);
  AppHandle app(std::move(platform));

  auto model_manager = models::ModelManager::create(app);
  if (!model_manager) {
    output.err(fmt::format("error: cannot start the model catalog: {}\n", model_manager.error()));
    return 1;
  }
  // A model listing alone needs no speech library; loading one costs start-up time.
  std::shared_ptr<engines::native::TranscribeLibrary> library;
  std::vector<engines::native::BackendDevice> devices;
  if (args.list_devices || args.transcribe_file) library = open_speech_library(app);
  if (library) devices = engines::native::init_transcribe_cpp_backends(*library);

  NoTranscriptionService transcriber;
  HeadlessServices services;
  services.list_devices = [&] { return devices; };
  services.list_models = [&] { return (*model_manager)->list_available_models(); };
  services.selected_model = [&] { return settings::get_settings(app).selected_model; };
  services.transcriber = &transcriber;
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

int run_program(std::span<const std::string> argv, StdioOutput& output) {
  const ParsedCommandLine parsed = parse_command_line(argv);
  if (!parsed.args) {
    output.out(parsed.out);
    output.err(parsed.err);
    return parsed.exit_code;
  }
  if (!is_headless(*parsed.args)) {
    output.err(fmt::format("{}\n", kNoDesktopMessage));
    return 1;
  }
  return run_headless_program(*parsed.args, output);
}

}  // namespace murmex::cli
