// murmex_pagehost: serves the test pages and the bridge's test commands on
// 127.0.0.1 for browser tests. Prints one line with its address, its token and
// the key of each window (main, and every --window label), then serves until
// its standard input closes:
//
//   murmex_pagehost --pages DIR [--window LABEL]...
//   murmex_pagehost listening on ORIGIN token TOKEN windows main=KEY,LABEL=KEY
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "app_context/app_handle.h"
#include "bridge/bridge.h"
#include "bridge/event_fanout.h"
#include "bridge/testing/test_commands.h"
#include "pagehost/page_host.h"
#include "platform/sim/sim_platform.h"

int main(int argc, char** argv) {
  using namespace murmex;
  pagehost::PageHostOptions options;
  std::vector<std::string> labels = {"main"};
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--pages" && i + 1 < argc) {
      options.pages = argv[++i];
    } else if (arg == "--window" && i + 1 < argc) {
      labels.emplace_back(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s --pages DIR [--window LABEL]...\n", argv[0]);
      return 2;
    }
  }

  auto windows = std::make_shared<bridge::EventFanout>();
  auto platform = platform::sim::make_platform(std::make_shared<platform::sim::SimDesktop>());
  platform.events = windows;
  auto app = std::make_shared<AppHandle>(std::move(platform));
  app->state().manage(std::make_shared<bridge::test_support::TestCounter>());
  bridge::Bridge bridge(app, bridge::test_support::test_command_table());

  auto host = pagehost::PageHost::start(bridge, windows, options);
  if (!host) {
    std::fprintf(stderr, "murmex_pagehost: %s\n", host.error().c_str());
    return 1;
  }
  std::string keys;
  for (const auto& label : labels) keys += (keys.empty() ? "" : ",") + label + "=" + (*host)->window_key(label);
  std::printf("murmex_pagehost listening on %s token %s windows %s\n", (*host)->origin().c_str(),
              (*host)->token().c_str(), keys.c_str());
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
  }
  (*host)->stop();
  return 0;
}
