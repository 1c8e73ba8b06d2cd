#include "pagehost/program/program_host.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_context/app_handle.h"
#include "brand/brand.h"
#include "bridge/bridge.h"
#include "bridge/event_fanout.h"
#include "bridge/testing/test_commands.h"
#include "cli/cli_args.h"
#include "commands/command_table.h"
#include "common/channel.h"
#include "common/json_text.h"
#include "common/sha256.h"
#include "common/testing/http_test_server.h"
#include "common/testing/test_files.h"
#include "common/thread.h"
#include "common/utf8_path.h"
#include "engines/native/transcribe_library.h"
#include "models/bundled_model.h"
#include "models/default_model.h"
#include "pagehost/page_host.h"
#include "pagehost/program/dictation_desk.h"
#include "pagehost/program/host_lines.h"
#include "pagehost/program/simulated_dictation.h"
#include "platform/dynamic_library.h"
#include "platform/sim/sim_audio.h"
#include "platform/sim/sim_file_dialog.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_process_launcher.h"
#include "platform/sim/sim_update_installer.h"
#include "platform/sim/sim_window_control.h"
#include "platform/system_platform.h"
#include "platform/testing/standin.h"
#include "platform/testing/test_event_names.h"
#include "plugins/plugin_commands.h"
#include "shell/startup.h"
#include "shell/testing/shell_desktop.h"
#include "webui/app_config.h"

namespace murmex::pagehost {

namespace {

void announce(PageHost& host, const std::vector<std::string>& labels) {
  std::string keys;
  for (const auto& label : labels) keys += (keys.empty() ? "" : ",") + label + "=" + host.window_key(label);
  std::printf("murmex_pagehost listening on %s token %s windows %s\n", host.origin().c_str(), host.token().c_str(),
              keys.c_str());
  std::fflush(stdout);
}

// What the program hands its web views: the pages and the handler of their
// calls. The handler runs each call on the program's main thread, as the
// desktop's web views do, unless the test made the command refused.
class HostedWebContent final : public platform::WebContent {
 public:
  explicit HostedWebContent(std::shared_ptr<platform::EventLoop> loop) : loop_(std::move(loop)) {}

  void serve_assets(platform::WebAssetSource source) override {
    std::lock_guard lock(mutex_);
    source_ = std::move(source);
  }
  void serve_files(platform::WebFileResolver resolver) override {
    std::lock_guard lock(mutex_);
    files_ = std::move(resolver);
  }
  void handle_calls(platform::PageCallHandler handler) override {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }

  std::optional<platform::WebAsset> load(std::string_view path) const {
    std::lock_guard lock(mutex_);
    return source_ ? source_(path) : std::nullopt;
  }

  // A recording, as the web views' file protocol serves it: the address
  // goes to the program's resolver, which refuses anything outside its folder.
  std::optional<platform::WebAsset> file(std::string_view address) const {
    platform::WebFileResolver resolver;
    {
      std::lock_guard lock(mutex_);
      resolver = files_;
    }
    if (!resolver) return std::nullopt;
    auto path = resolver(address);
    if (!path) {
      std::fprintf(stderr, "murmex_pagehost: %s\n", path.error().c_str());
      return std::nullopt;
    }
    std::string body = test_support::read_file(*path);
    if (body.empty()) return std::nullopt;
    return platform::WebAsset{std::move(body), "audio/wav", false, {}};
  }

  void call(platform::PageCallRequest request, platform::PageReply reply) const {
    platform::PageCallHandler handler;
    {
      std::lock_guard lock(mutex_);
      if (refused_.count(request.command)) {
        std::string error;
        json::append_json_string(error, "Command " + request.command + " refused by the test");
        return reply(false, std::move(error));
      }
      handler = handler_;
    }
    if (!handler) return reply(false, "\"the program is not running\"");
    auto posted =
        loop_->post([handler, request = std::move(request), reply]() mutable { handler(std::move(request), reply); });
    if (!posted) reply(false, "\"the program has stopped\"");
  }

  void refuse(std::string command, bool refused) {
    std::lock_guard lock(mutex_);
    if (refused) refused_.insert(std::move(command));
    else refused_.erase(command);
  }

 private:
  std::shared_ptr<platform::EventLoop> loop_;
  mutable std::mutex mutex_;
  platform::WebAssetSource source_;
  platform::PageCallHandler handler_;
  platform::WebFileResolver files_;
  std::set<std::string, std::less<>> refused_;
};

// Events one page sends another ("open-section"), delivered like the program's.
class FanoutRelay final : public platform::PageRelay {
 public:
  explicit FanoutRelay(std::shared_ptr<bridge::EventFanout> windows) : windows_(std::move(windows)) {}
  Status relay(std::string_view event, const platform::EventTarget& target, std::string payload_json) override {
    return windows_->emit(platform::TestEventNames::make(event), target, std::move(payload_json));
  }

 private:
  std::shared_ptr<bridge::EventFanout> windows_;
};
// Where Windows keeps the user's switch for apps' use of the microphone.
constexpr std::string_view kMicrophoneConsentKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone";

// A connection that lets a moment pass before each write, so a download
// through it moves at a pace a page can follow.
class PacedConnection final : public test_support::HttpConnection {
 public:
  PacedConnection(test_support::TestHttpServer& server, test_support::HttpConnection& inner, Clock::Duration pause)
      : HttpConnection(server), inner_(inner), pause_(pause) {}
  bool send(std::string_view bytes) override {
    system_clock()->sleep_for(pause_);
    return inner_.send(bytes);
  }
  void close_abruptly() override { inner_.close_abruptly(); }

 private:
  test_support::HttpConnection& inner_;
  Clock::Duration pause_;
};

// A model the stand-in speech library loads, padded to `bytes`.
std::string loadable_model(std::uint64_t bytes) {
  std::string model = test_support::scripted_model().bytes();
  if (model.size() < bytes) model += test_support::patterned_bytes(bytes - model.size());
  return model;
}

// The default model as a test serves it: its record, the file (one the
// stand-in speech library loads), and the loopback server that holds the
// transfer halfway until released.
struct DefaultModelServer {
  explicit DefaultModelServer(std::uint64_t bytes)
      : content(std::make_shared<const std::string>(loadable_model(bytes))) {
    spec = models::bundled_model_spec();
    spec.size_bytes = content->size();
    spec.sha256 = sha256_hex(*content);
    spec.extra_files.clear();
    auto serve = test_support::serve_content(
        content, {.hold_at = content->size() / 2, .hold_gate = &halfway, .write_size = 64 * 1024});
    server.route("/default/" + spec.filename,
                 [this, serve](const test_support::HttpRequest& request, test_support::HttpConnection& connection) {
                   PacedConnection paced(server, connection, std::chrono::milliseconds(20));
                   serve(request, paced);
                 });
  }

  http::NetworkOverrides network() const {
    http::NetworkOverrides overrides{.loopback_http = true};
    overrides.addresses[std::string(models::kDefaultServerAddressName)] = server.url("/default/" + spec.filename);
    return overrides;
  }

  std::shared_ptr<const std::string> content;
  models::BundledModelSpec spec;
  test_support::Gate halfway;
  test_support::TestHttpServer server;
};

}  // namespace

int serve_test_pages(HostOptions options) {
  auto windows = std::make_shared<bridge::EventFanout>();
  auto platform = platform::sim::make_platform(std::make_shared<platform::sim::SimDesktop>());
  platform.events = windows;
  auto app = std::make_shared<AppHandle>(std::move(platform));
  // Nothing but the pages' calls runs here besides the handle's own timers.
  app->runtime().size_for(AppHandle::kRuntimeNeeds + commands::kPageCommandRuntimeNeeds);
  app->state().manage(std::make_shared<bridge::test_support::TestCounter>());
  bridge::Bridge bridge(app, bridge::test_support::test_command_table());

  auto host = PageHost::start(bridge, windows, std::move(options.host));
  if (!host) {
    std::fprintf(stderr, "murmex_pagehost: %s\n", host.error().c_str());
    return 1;
  }
  announce(**host, options.labels);
  // The test pages take no lines: the host serves until its input closes.
  for (std::string line; std::getline(std::cin, line);) {}
  (*host)->stop();
  return 0;
}

int serve_program(HostOptions options) {
  shell::testing::ShellDesktop desktop;
  desktop.desktop->set_data_root(*options.program_data);
  desktop.desktop->set_executable_path(*options.program_data / "murmex");
  auto windows = std::make_shared<bridge::EventFanout>();
  auto web = std::make_shared<HostedWebContent>(desktop.shell);

  shell::DesktopEnvironment env;
  env.platform = desktop.platform();
  env.platform.events = windows;
  env.platform.web = web;
  env.platform.window_control = std::make_shared<platform::sim::SimWindowControl>(desktop.windows);
  env.platform.page_relay = std::make_shared<FanoutRelay>(windows);
  // The program's data folder is a real one, so a page's file watch watches
  // it with the system's own watcher and streams what really changes there.
  env.platform.file_watcher = platform::make_system_platform("murmex_pagehost").file_watcher;
  auto files = std::make_shared<platform::sim::SimFileDialog>();
  env.platform.file_dialog = files;
  if (options.microphone) {
    auto audio = std::make_shared<platform::sim::SimAudioHost>();
    auto microphone = audio->add_input("Test Microphone");
    audio->set_default(platform::DataFlow::Capture, microphone);
    audio->set_default(platform::DataFlow::Render, audio->add_output("Test Speakers"));
    // A 440 Hz tone at half scale, 10 ms a buffer, for as long as a stream listens.
    std::vector<float> tone(480);
    for (std::size_t i = 0; i < tone.size(); ++i) {
      const double phase = 2.0 * 3.14159265358979 * 440.0 * static_cast<double>(i) / 48000.0;
      tone[i] = 0.5f * static_cast<float>(std::sin(phase));
    }
    microphone->set_idle_fill(platform::sim::SimBuffer::from_floats(platform::SampleFormat::F32, tone),
                              std::chrono::milliseconds(10));
    platform::sim::attach_audio(env.platform, audio);
  }
  env.network = options.network;
  std::unique_ptr<DefaultModelServer> model_server;
  if (options.default_model_bytes) {
    model_server = std::make_unique<DefaultModelServer>(*options.default_model_bytes);
    env.speech.model_sources.default_spec = &model_server->spec;
    env.network = model_server->network();
    // The downloaded model is taken into use, so the speech library must be there to load it.
    auto library = engines::native::TranscribeLibrary::open(*platform::system_library_loader(),
                                                            test_support::standin_library_path());
    if (!library) {
      std::fprintf(stderr, "murmex_pagehost: %s\n", library.error().c_str());
      return 1;
    }
    env.speech.library = std::move(library).value();
  }
  env.argv = {utf8_path(*options.program_data / "murmex")};
  env.working_dir = *options.program_data;
  std::optional<DictationDesk> desk;
  if (options.desk_spoken) {
    if (auto installed = desk.emplace().install(env.platform, env.speech, *options.program_data / "com.murmex.app",
                                                *options.desk_spoken);
        !installed) {
      std::fprintf(stderr, "murmex_pagehost: %s\n", installed.error().c_str());
      return 1;
    }
  }
  std::unique_ptr<SimulatedDictation> dictation;
  if (options.dictation) {
    dictation = std::make_unique<SimulatedDictation>(*options.program_data / brand::brand().identifier / "models");
    dictation->attach(env);
  }
  // A restart (after an update) starts the program anew on the simulated
  // desktop, then this one ends; what else the pages ask the system to open
  // (a settings page, a link) is only recorded.
  env.platform.launcher = std::make_shared<platform::sim::SimProcessLauncher>();
  env.platform.update_installer =
      std::make_shared<platform::sim::SimUpdateInstaller>("windows-x86_64", [](const platform::UpdatePackage& package) {
        std::printf("update installed %s %s %zu\n", package.file_name.c_str(), package.version.c_str(),
                    package.bytes.size());
        std::fflush(stdout);
      });
  if (options.updater_key) {
    auto config = nlohmann::json::parse(*webui::plugin_config(webui::app_config(), "updater"));
    config["pubkey"] = *options.updater_key;
    env.plugin_commands = plugins::plugin_commands(config.dump());
  }
  // Standard output carries the host's own lines; the program's log goes beside them.
  env.console = [](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  };

  // The last step of start-up runs on the main thread just before its loop;
  // the page host starts once the loop takes work, so the first call finds
  // the program running. A start-up that fails drops the sender unused.
  auto [ready, started] = channel<bool>();
  env.on_step = [ready = std::make_shared<Sender<bool>>(std::move(ready)), &desktop](std::string_view step) {
    if (step == shell::steps::kVisibility) (void)desktop.shell->post([ready] { ready->send(true); });
  };

  // What the test's lines do to the program and its desktop.
  HostLines lines;
  for (const bool refuse : {true, false}) {
    lines.add(refuse ? "refuse" : "allow", [web, refuse](std::string_view command) {
      if (command.empty()) return std::string("error no command named");
      web->refuse(std::string(command), refuse);
      return std::string("ok");
    });
  }
  lines.add("launch", [&desktop, &options](std::string_view rest) {
    std::vector<std::string> args = {utf8_path(*options.program_data / "murmex")};
    std::istringstream words{std::string(rest)};
    for (std::string word; words >> word;) args.push_back(word);
    auto claimed = desktop.shell->claim(args, *options.program_data, {});
    if (!claimed) std::fprintf(stderr, "murmex_pagehost: %s\n", claimed.error().c_str());
    return std::string("ok");
  });
  lines.add("emit", [&windows](std::string_view rest) {
    const auto space = rest.find(' ');
    const std::string event(rest.substr(0, space));
    if (event.empty()) return std::string("error no event named");
    std::string payload = space == std::string_view::npos ? "null" : std::string(rest.substr(space + 1));
    const auto sent =
        windows->emit(platform::TestEventNames::make(event), platform::EventTarget::all_windows(), std::move(payload));
    return sent ? std::string("ok") : "error " + sent.error();
  });
  lines.add("pick", [files](std::string_view path) {
    std::optional<platform::PickedItem> item;
    if (!path.empty()) item = platform::PickedItem{path_from_utf8(path), {}};
    files->answer(std::move(item));
    return std::string("ok");
  });
  lines.add("link", [&desktop](std::string_view url) {
    return std::string(desktop.shell->open_urls({std::string(url)}) ? "ok" : "no listener");
  });
  lines.add("microphone-access", [&desktop](std::string_view value) {
    if (value != "allow" && value != "deny") return "error not allow or deny: " + std::string(value);
    desktop.registry->set_value(platform::RegistryRoot::CurrentUser, kMicrophoneConsentKey, "Value",
                                platform::RegistryValue::make_text(std::string(value)));
    return std::string("ok");
  });
  if (model_server) {
    lines.add("release default-model", [&model_server](std::string_view) {
      model_server->halfway.open();
      return std::string("ok");
    });
  }
  if (desk) desk->add_lines(lines);
  if (dictation) dictation->add_lines(lines);

  int result = 0;
  auto serving = spawn_named("murmex-pagehost-program", [&, started = std::move(started)]() mutable {
    options.host.assets = [web](std::string_view path) {
      constexpr std::string_view kFiles = "/asset/";
      return path.starts_with(kFiles) ? web->file(path.substr(kFiles.size())) : web->load(path);
    };
    options.host.calls = [web, desk = desk ? &*desk : nullptr](platform::PageCallRequest request,
                                                               platform::PageReply reply) {
      if (desk && desk->answer(request, reply)) return;
      web->call(std::move(request), std::move(reply));
    };
    std::unique_ptr<PageHost> host;
    if (started.recv()) {
      auto made = PageHost::start(windows, std::move(options.host));
      if (!made) {
        std::fprintf(stderr, "murmex_pagehost: %s\n", made.error().c_str());
        result = 1;
      } else {
        host = std::move(made).value();
        announce(*host, options.labels);
        for (std::string line; std::getline(std::cin, line);) {
          const std::string answer = lines.answer(line);
          std::printf("%s\n", answer.c_str());
          std::fflush(stdout);
        }
        host->stop();
      }
    }
    desktop.shell->request_exit(result);
  });
  if (!serving) {
    std::fprintf(stderr, "murmex_pagehost: %s\n", serving.error().c_str());
    return 1;
  }
  const int code = shell::run_desktop(cli::CliArgs{}, std::move(env));
  (void)serving->join();
  return result != 0 ? result : code;
}

}  // namespace murmex::pagehost
