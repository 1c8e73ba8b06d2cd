// murmex_pagehost: serves pages and a command bridge on 127.0.0.1 for browser
// tests. Prints one line with its address, its token and the key of each
// window (main, and every --window label), then serves until its standard
// input closes:
//
//   murmex_pagehost --pages DIR [--window LABEL]...
//   murmex_pagehost --program DATA_DIR [--window LABEL]...
//   murmex_pagehost listening on ORIGIN token TOKEN windows main=KEY,LABEL=KEY
//
// With --pages it serves the test pages of DIR and the bridge's test commands.
// With --program it runs the whole desktop program on the simulated desktop,
// its application data in DATA_DIR, and serves the program's own embedded
// pages (with their content-security policy) and its page calls, as its web
// views would; the line is printed once start-up has finished. While the
// program runs, a line "refuse COMMAND" on standard input makes every later
// call of COMMAND fail as a refusal of the program would, "allow COMMAND"
// ends that, and each is answered with a line "ok".
//
// With --default-model BYTES the program's default speech model is a test
// file of that many bytes, served by a loopback server of the host at a
// steady pace that stops halfway until a line "release default-model"
// arrives (answered "ok"), so a test can watch the first-run download at
// every stage.
//
// A line "microphone-access allow" (or "deny") sets the user's Windows
// switch for the microphone in the simulated registry, answered "ok".
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app_context/app_handle.h"
#include "bridge/bridge.h"
#include "bridge/event_fanout.h"
#include "bridge/testing/test_commands.h"
#include "cli/cli_args.h"
#include "common/channel.h"
#include "common/json_text.h"
#include "common/sha256.h"
#include "common/testing/http_test_server.h"
#include "common/testing/test_files.h"
#include "engines/native/transcribe_library.h"
#include "common/thread.h"
#include "pagehost/page_host.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_process_launcher.h"
#include "platform/sim/sim_window_control.h"
#include "platform/dynamic_library.h"
#include "platform/testing/standin.h"
#include "platform/testing/test_event_names.h"
#include "models/bundled_model.h"
#include "models/default_model.h"
#include "shell/startup.h"
#include "shell/testing/shell_desktop.h"

namespace {

using namespace murmex;

struct Options {
  pagehost::PageHostOptions host;
  std::optional<std::filesystem::path> program_data;
  std::vector<std::string> labels = {"main"};
  std::optional<std::uint64_t> default_model_bytes;
};

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--pages" && i + 1 < argc) {
      options.host.pages = argv[++i];
    } else if (arg == "--program" && i + 1 < argc) {
      options.program_data = argv[++i];
    } else if (arg == "--default-model" && i + 1 < argc) {
      options.default_model_bytes = std::stoull(argv[++i]);
    } else if (arg == "--window" && i + 1 < argc) {
      options.labels.emplace_back(argv[++i]);
    } else {
      return std::nullopt;
    }
  }
  if (options.program_data.has_value() == !options.host.pages.empty()) return std::nullopt;
  if (options.default_model_bytes && (!options.program_data || *options.default_model_bytes < 2)) return std::nullopt;
  return options;
}

void announce(pagehost::PageHost& host, const std::vector<std::string>& labels) {
  std::string keys;
  for (const auto& label : labels) keys += (keys.empty() ? "" : ",") + label + "=" + host.window_key(label);
  std::printf("murmex_pagehost listening on %s token %s windows %s\n", host.origin().c_str(), host.token().c_str(),
              keys.c_str());
  std::fflush(stdout);
}

int serve_test_pages(Options options) {
  auto windows = std::make_shared<bridge::EventFanout>();
  auto platform = platform::sim::make_platform(std::make_shared<platform::sim::SimDesktop>());
  platform.events = windows;
  auto app = std::make_shared<AppHandle>(std::move(platform));
  app->state().manage(std::make_shared<bridge::test_support::TestCounter>());
  bridge::Bridge bridge(app, bridge::test_support::test_command_table());

  auto host = pagehost::PageHost::start(bridge, windows, std::move(options.host));
  if (!host) {
    std::fprintf(stderr, "murmex_pagehost: %s\n", host.error().c_str());
    return 1;
  }
  announce(**host, options.labels);
  for (std::string line; std::getline(std::cin, line);) {
  }
  (*host)->stop();
  return 0;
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
  void serve_files(platform::WebFileResolver) override {}
  void handle_calls(platform::PageCallHandler handler) override {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }

  std::optional<platform::WebAsset> load(std::string_view path) const {
    std::lock_guard lock(mutex_);
    return source_ ? source_(path) : std::nullopt;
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
    auto posted = loop_->post([handler, request = std::move(request), reply]() mutable { handler(std::move(request), reply); });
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
    server.route("/default/" + spec.filename, [this, serve](const test_support::HttpRequest& request,
                                                           test_support::HttpConnection& connection) {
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

int serve_program(Options options) {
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
  // What the pages ask the system to open (a settings page, a link) is only recorded.
  env.platform.launcher = std::make_shared<platform::sim::SimProcessLauncher>();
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
  env.argv = {(*options.program_data / "murmex").string()};
  env.working_dir = *options.program_data;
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

  int result = 0;
  auto serving = spawn_named("murmex-pagehost-program", [&, started = std::move(started)]() mutable {
    options.host.assets = [web](std::string_view path) { return web->load(path); };
    options.host.calls = [web](platform::PageCallRequest request, platform::PageReply reply) {
      web->call(std::move(request), std::move(reply));
    };
    std::unique_ptr<pagehost::PageHost> host;
    std::string line;
    if (started.recv()) {
      auto made = pagehost::PageHost::start(windows, std::move(options.host));
      if (!made) {
        std::fprintf(stderr, "murmex_pagehost: %s\n", made.error().c_str());
        result = 1;
      } else {
        host = std::move(made).value();
        announce(*host, options.labels);
        while (std::getline(std::cin, line)) {
          const bool refuse = line.starts_with("refuse ");
          if (refuse || line.starts_with("allow ")) {
            web->refuse(line.substr(line.find(' ') + 1), refuse);
            std::printf("ok\n");
            std::fflush(stdout);
          }
          if (line == "microphone-access allow" || line == "microphone-access deny") {
            desktop.registry->set_value(platform::RegistryRoot::CurrentUser, kMicrophoneConsentKey, "Value",
                                        platform::RegistryValue::make_text(line.substr(line.find(' ') + 1)));
            std::printf("ok\n");
            std::fflush(stdout);
          }
          if (line == "release default-model" && model_server) {
            model_server->halfway.open();
            std::printf("ok\n");
            std::fflush(stdout);
          }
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

}  // namespace

int main(int argc, char** argv) {
  auto options = parse(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: %s (--pages DIR | --program DATA_DIR [--default-model BYTES]) [--window LABEL]...\n",
                 argv[0]);
    return 2;
  }
  return options->program_data ? serve_program(std::move(*options)) : serve_test_pages(std::move(*options));
}
