// murmex_pagehost: serves pages and a command bridge on 127.0.0.1 for browser
// tests. Prints one line with its address, its token and the key of each
// window (main, and every --window label), then serves until its standard
// input closes:
//
//   murmex_pagehost --pages DIR [--window LABEL]...
//   murmex_pagehost --program DATA_DIR [--window LABEL]... [UPDATE OPTIONS]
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
// Update options (with --program), for a test's own update server: the
// updater trusts the minisign public key of --updater-key (Base64 of the key
// file) instead of the build's; --trust makes the program's network clients
// trust the CA certificates of a PEM file; --connect HOST=PORT sends their
// connections to HOST to that loopback port. Each package the simulated
// installer receives is announced with a line
// "update installed FILE_NAME VERSION SIZE". A restart the pages ask for ends
// the program (the page host serves on until its input closes).
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_context/app_handle.h"
#include "bridge/bridge.h"
#include "bridge/event_fanout.h"
#include "bridge/testing/test_commands.h"
#include "cli/cli_args.h"
#include "common/channel.h"
#include "common/json_text.h"
#include "common/thread.h"
#include "pagehost/page_host.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_window_control.h"
#include "platform/testing/test_event_names.h"
#include "plugins/plugin_commands.h"
#include "platform/sim/sim_process_launcher.h"
#include "platform/sim/sim_update_installer.h"
#include "shell/startup.h"
#include "webui/app_config.h"
#include "shell/testing/shell_desktop.h"

namespace {

using namespace murmex;

struct Options {
  pagehost::PageHostOptions host;
  std::optional<std::filesystem::path> program_data;
  std::vector<std::string> labels = {"main"};
  std::optional<std::string> updater_key;
  http::NetworkOverrides network;
};

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--pages" && i + 1 < argc) {
      options.host.pages = argv[++i];
    } else if (arg == "--program" && i + 1 < argc) {
      options.program_data = argv[++i];
    } else if (arg == "--window" && i + 1 < argc) {
      options.labels.emplace_back(argv[++i]);
    } else if (arg == "--updater-key" && i + 1 < argc) {
      options.updater_key = argv[++i];
    } else if (arg == "--trust" && i + 1 < argc) {
      options.network.ca_file = argv[++i];
    } else if (arg == "--connect" && i + 1 < argc) {
      const std::string_view target = argv[++i];
      const auto equals = target.find('=');
      if (equals == std::string_view::npos) return std::nullopt;
      const int port = std::atoi(std::string(target.substr(equals + 1)).c_str());
      if (port <= 0 || port > 65535) return std::nullopt;
      options.network.loopback_ports[std::string(target.substr(0, equals))] = static_cast<std::uint16_t>(port);
    } else {
      return std::nullopt;
    }
  }
  if (options.program_data.has_value() == !options.host.pages.empty()) return std::nullopt;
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
  env.argv = {(*options.program_data / "murmex").string()};
  env.working_dir = *options.program_data;
  env.network = options.network;
  // A restart (after an update) starts the program anew on the simulated
  // desktop, then this one ends.
  env.platform.launcher = std::make_shared<platform::sim::SimProcessLauncher>();
  env.platform.update_installer = std::make_shared<platform::sim::SimUpdateInstaller>(
      "windows-x86_64", [](const platform::UpdatePackage& package) {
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
    std::fprintf(stderr, "usage: %s (--pages DIR | --program DATA_DIR) [--window LABEL]...\n", argv[0]);
    return 2;
  }
  return options->program_data ? serve_program(std::move(*options)) : serve_test_pages(std::move(*options));
}
