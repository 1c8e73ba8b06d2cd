#include "shell/startup.h"

#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "brand/brand.h"
#include "commands/command_table.h"
#include "commands/mic_test_commands.h"
#include "commands/settings_commands.h"
#include "commands/text_commands.h"
#include "common/log.h"
#include "common/log_filter.h"
#include "common/thread.h"
#include "common/utf8_path.h"
#include "dictation/actions.h"
#include "phrases/dictionary_packs.h"
#include "phrases/phrase_import.h"
#include "platform/consent.h"
#include "platform/desktop_shell.h"
#include "platform/file_dialog.h"
#include "platform/files.h"
#include "platform/window_host.h"
#include "delivery/delivery_state.h"
#include "settings/portable.h"
#include "settings/settings_service.h"
#include "shell/deep_link_registration.h"
#include "shell/desktop_shell.h"
#include "shell/event_listeners.h"
#include "shell/log_outputs.h"
#include "shell/page_calls.h"
#include "plugins/access_table.h"
#include "plugins/plugin_commands.h"
#include "shell/window_events.h"
#include "text/script_conversion.h"
#include "webui/app_config.h"
#include "webui/shell_content.h"
#include "webui/page_serving.h"
#include "webui/window_icon.h"

namespace murmex::shell {
namespace {

// The plugin commands with the updater configured as this build is.
std::shared_ptr<const bridge::PluginCommandTable> program_plugin_commands() {
  const auto config = webui::app_config();
  const std::string* updater = webui::plugin_config(config, "updater");
  return plugins::plugin_commands(updater ? *updater : std::string());
}

constexpr const char* kGrammarLogTarget = "murmex_app_lib::murmex::grammar";


void write_stdio(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// Second launches, which reach the program on the main thread. Those that
// come before set-up is done wait, in the order they came: a real desktop
// turns the main loop while it makes the windows, long before the services
// they need exist.
class SecondLaunches {
 public:
  void arrive(const AppHandle& app, std::vector<std::string> argv, std::filesystem::path dir) {
    std::shared_ptr<const dictation::DictationServices> services;
    {
      std::lock_guard lock(mutex_);
      if (!services_) {
        LOG_DEBUG(kAppLogTarget, "A second launch waits for start-up to finish");
        waiting_.push_back({std::move(argv), std::move(dir)});
        return;
      }
      services = services_;
    }
    dictation::handle_second_instance(app, *services, argv, dir);
  }

  // Set-up is done: the launches that waited run now, then each as it comes.
  // One that arrives while those run (a handler may turn the loop) queues
  // behind them.
  void open(const AppHandle& app, std::shared_ptr<const dictation::DictationServices> services) {
    for (;;) {
      Launch next;
      {
        std::lock_guard lock(mutex_);
        if (waiting_.empty()) {
          services_ = std::move(services);
          return;
        }
        next = std::move(waiting_.front());
        waiting_.pop_front();
      }
      dictation::handle_second_instance(app, *services, next.argv, next.dir);
    }
  }

 private:
  struct Launch {
    std::vector<std::string> argv;
    std::filesystem::path dir;
  };
  std::mutex mutex_;
  std::shared_ptr<const dictation::DictationServices> services_;
  std::deque<Launch> waiting_;
};

// One run of the windowed program; its members go in reverse order.
class DesktopRun {
 public:
  DesktopRun(const cli::CliArgs& args, DesktopEnvironment env) : args_(args), env_(std::move(env)) {}
  ~DesktopRun() { shut_down(); }

  int run();

 private:
  void step(std::string_view name) const {
    if (env_.on_step) env_.on_step(name);
  }
  int fatal(std::string_view message, int code = 1) const {
    LOG_ERROR(kAppLogTarget, "{}", message);
    const std::string line = std::string(message) + "\n";
    if (env_.fatal) {
      env_.fatal(line);
    } else {
      write_stdio(stderr, line);
    }
    return code;
  }
  Status create_main_window() const;
  Status setup();
  void finish_setup(const settings::AppSettings& settings);
  void warm_up_grammar();
  void warm_up_accelerators();
  void decide_visibility(const settings::AppSettings& settings);
  void shut_down();

  cli::CliArgs args_;
  DesktopEnvironment env_;
  std::shared_ptr<AppHandle> app_;
  std::unique_ptr<LoggingSetup> logging_;
  std::shared_ptr<ListeningEventSink> events_;
  std::shared_ptr<SecondLaunches> second_launches_ = std::make_shared<SecondLaunches>();
  std::shared_ptr<DesktopShell> shell_;
  std::unique_ptr<assembly::DictationProgram> program_;
  std::vector<Thread> warm_ups_;
};

Status DesktopRun::create_main_window() const {
  platform::WindowOptions main;
  main.label = "main";
  main.page = "/";
  main.title = brand::brand().name;
  main.inner_size = {680, 570};
  main.min_inner_size = platform::LogicalSize{380, 64};
  main.visible = false;
  main.decorations = false;
  if (auto portable = settings::portable_data_dir()) main.data_directory = *portable / "webview";
  return app_->platform().windows->create_window(main);
}

int DesktopRun::run() {
  settings::init_portable_mode(*env_.platform.process);
  // Events go to the pages through the program's own listeners.
  events_ = std::make_shared<ListeningEventSink>(env_.platform.events);
  env_.platform.events = events_;
  if (env_.clock) {
    app_ = std::make_shared<AppHandle>(env_.platform, env_.clock,
                                       env_.stores ? env_.stores : std::make_shared<StoreRegistry>(env_.clock));
  } else {
    app_ = std::make_shared<AppHandle>(env_.platform);
  }
  const AppHandle& app = *app_;
  app.set_network(env_.network);

  step(steps::kLog);
  auto console = env_.console ? env_.console : [](std::string_view line) { write_stdio(stdout, line); };
  logging_ = configure_logging(app, std::move(console));
  // A later launch hands over before anything of its own exists.
  step(steps::kSingleInstance);
  auto claimed =
      app.platform().single_instance->claim(env_.argv, env_.working_dir,
                                            [weak = std::weak_ptr<AppHandle>(app_), launches = second_launches_](
                                                std::vector<std::string> argv, std::filesystem::path dir) {
                                              if (auto app = weak.lock())
                                                launches->arrive(*app, std::move(argv), std::move(dir));
                                            });
  if (!claimed) return fatal(fmt::format("Failed to build the application: {}", claimed.error()));
  if (!*claimed) return 0;

  if (!env_.assets) {
    // The embedded pages are unpacked on a thread of their own; start-up
    // waits for them before any window exists.
    std::optional<webui::ShellContent> context;
    std::optional<std::string> failure;
    auto builder = spawn_named("murmex-app-context", [&context, &failure] {
      try {
        context = webui::build_shell_content(webui::embedded_asset_store());
      } catch (const std::exception& e) {
        failure = e.what();
      }
    });
    if (!builder) return fatal("unable to create thread with 8MiB stack");
    (void)builder->join();
    if (!context) {
      return fatal(fmt::format("the generated application context panicked during creation: {}",
                               failure.value_or("unknown error")),
                   101);
    }
    env_.assets = webui::web_asset_source(*context, webui::AssetBodies::Decoded);
    if (!env_.files) {
      if (auto data = settings::app_data_dir(app)) env_.files = webui::recordings_file_resolver(*context, *data);
    }
  }
  auto& web = *app.platform().web;
  if (env_.assets) web.serve_assets(env_.assets);
  if (env_.files) web.serve_files(env_.files);
  web.handle_calls(PageCalls::handler(std::make_shared<const PageCalls>(
      app_, commands::program_command_table(), env_.access ? *env_.access : plugins::command_access_table(),
      env_.plugin_commands ? env_.plugin_commands : program_plugin_commands())));

  // The program's windows carry its icon, the overlays as well as the main window.
  app.platform().windows->set_window_icon(webui::window_icon());

  if (auto ready = setup(); !ready) return fatal(ready.error());
  second_launches_->open(app, program_->services());

  const int code = app.platform().event_loop->run();
  // The speech engine goes before the process does.
  if (program_) program_->transcription()->unload_model();
  return code;
}

Status DesktopRun::setup() {
  const AppHandle& app = *app_;
  step(steps::kMainWindow);
  if (auto window = create_main_window(); !window) return make_error("Failed to setup app: {}", window.error());

  step(steps::kLogSwitches);
  auto settings = settings::get_settings(app);
  if (args_.debug) {
    settings.debug_mode = true;
    settings.log_level = settings::LogLevel::Trace;
  }
  log::set_file_log_level(settings::to_log_level(settings.log_level));
  log::set_page_logging(settings.debug_mode);
  log::set_content_logging(settings.log_content);

  shell_ = std::make_shared<DesktopShell>(app, [app = app_](std::string_view link) { receive_running_link(*app, link); });
  // From here on, closing any window hides it, the overlays made next included.
  app.platform().windows->on_window_event([app = std::weak_ptr<AppHandle>(app_),
                                           shell = std::weak_ptr<DesktopShell>(shell_)](
                                              const platform::WindowEvent& event) {
    auto a = app.lock();
    auto s = shell.lock();
    return a && s && on_window_event(*a, *s, event);
  });
  assembly::DictationParts parts;
  parts.speech = std::move(env_.speech);
  if (!parts.speech.library && env_.open_speech_library) parts.speech.library = env_.open_speech_library();
  parts.shell = shell_;
  parts.overlay_shown = [overlay = std::weak_ptr<RecordingOverlay>(shell_->overlay())] {
    auto o = overlay.lock();
    return o && o->show_generation() > 0;
  };
  parts.starter_pack = std::move(env_.starter_pack);
  parts.desktop = desktop_start(shell_, events_);
  parts.selection_shell = selection_shell(app, shell_->overlay());
  parts.on_step = env_.on_step;
  auto program = assembly::assemble_dictation(app, std::move(parts));
  if (!program) return Error{program.error()};
  program_ = std::move(program).value();

  finish_setup(settings);
  return {};
}

void DesktopRun::finish_setup(const settings::AppSettings& settings) {
  const AppHandle& app = *app_;
  step(steps::kDeepLinks);
  prepare_deep_links(app);

  step(steps::kDictionaries);
  const auto folder = phrases::ensure_dictionaries_dir(app);
  // Without the folder the built-in pack still loads.
  if (auto created = platform::create_private_folders(folder, folder.parent_path()); !created)
    LOG_WARN(kAppLogTarget, "Dictionaries folder not created: {}", created.error());
  phrases::build_dictionary_set(folder, settings.enabled_dictionary_packs, brand::brand().features.medical_dictionary);

  warm_up_grammar();
  step(steps::kOverlaySwitch);
  program_->delivery_state()->phrase_notice.overlay_on.store(settings.overlay_style != settings::OverlayStyle::None);
  warm_up_accelerators();

  step(steps::kNoTray);
  if (args_.no_tray) {
    if (auto tray = shell_->tray()) tray->set_visibility(false);
  }
  step(steps::kVisibility);
  decide_visibility(settings);
}

// First uses nothing at start needs, moved off the main thread: the grammar
// checker's engine with the Chinese script conversion data, and the speech
// library's GPU list.
void DesktopRun::warm_up_grammar() {
  step(steps::kGrammarWarmUp);
  // The thread is joined before the program goes (shut_down).
  auto grammar = spawn_named("murmex-grammar-warmup", [app = app_, program = program_.get()] {
    const auto started = app->clock().now();
    program->warm_up_grammar();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(app->clock().now() - started).count();
    LOG_INFO(kGrammarLogTarget, "grammar: cleanup engine prewarmed in {} ms", ms);
    // A broken install is told once, here, instead of at every Chinese
    // dictation, which then passes its text on unconverted.
    if (auto data = text::verify_script_conversion_data(); data)
      LOG_INFO(kAppLogTarget, "Chinese script conversion data found in {}",
               utf8_path(text::script_conversion_data_dir()));
    else LOG_WARN(kAppLogTarget, "{}", data.error());
  });
  if (grammar) warm_ups_.push_back(std::move(grammar).value());
  else LOG_WARN(kAppLogTarget, "Grammar warm-up not started: {}", grammar.error());
}

void DesktopRun::warm_up_accelerators() {
  step(steps::kAcceleratorWarmUp);
  auto devices = spawn_named("murmex-gpu-warmup", [program = program_.get()] { program->warm_up_accelerators(); });
  if (devices) warm_ups_.push_back(std::move(devices).value());
  else LOG_WARN(kAppLogTarget, "Accelerator warm-up not started: {}", devices.error());
}

void DesktopRun::decide_visibility(const settings::AppSettings& settings) {
  const AppHandle& app = *app_;
  bool model_installed = false;
  for (const auto& model : program_->models()->list_available_models()) model_installed |= model.is_downloaded;
  if (model_installed) {
    const auto consent = platform::read_microphone_consent(*app.platform().registry);
    const auto denied = platform::PermissionAccess::Denied;
    if (consent.device == denied || consent.app == denied || consent.desktop_app == denied) {
      LOG_INFO(kAppLogTarget, "{}", kConsentDeniedMessage);
      shell_->show_main_window();
      return;
    }
  }
  if (shows_main_window(args_, settings.start_hidden, settings.show_tray_icon)) shell_->show_main_window();
}

void DesktopRun::shut_down() {
  // Warm-ups hold services the program is about to let go.
  for (auto& thread : warm_ups_) (void)thread.join();
  warm_ups_.clear();
  program_.reset();
  shell_.reset();
  if (app_) {
    app_->state().clear();
    // The shell's facilities hold these handlers, and they the program.
    app_->platform().web->handle_calls(nullptr);
    app_->platform().windows->on_window_event(nullptr);
    app_->platform().deep_links->on_open_urls(nullptr);
  }
  logging_.reset();
}

}  // namespace

bool shows_main_window(const cli::CliArgs& args, bool start_hidden_setting, bool show_tray_icon) {
  const bool hidden_requested = args.start_hidden || start_hidden_setting;
  return args.no_tray || !(hidden_requested && show_tray_icon);
}

int run_desktop(const cli::CliArgs& args, DesktopEnvironment env) {
  DesktopRun run(args, std::move(env));
  return run.run();
}

}  // namespace murmex::shell
