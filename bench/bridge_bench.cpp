// Round trips of a trivial synchronous command through the command bridge's
// in-process transport: parse the page's argument text, find the command,
// read the argument, run it, write the reply and hand it back. The peer in
// the same run is the floor of that work with the JSON library alone: parse
// the argument object, read the number, call, write the reply.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "app_context/app_handle.h"
#include "bridge/bridge.h"
#include "bridge/command_table.h"
#include "bridge/event_fanout.h"
#include "bridge/in_process.h"
#include "platform/sim/sim_platform.h"

namespace {

using namespace murmex;

std::uint32_t ping(std::uint32_t value) { return value; }

const bridge::CommandRow kRows[] = {bridge::command<"ping", bridge::Sync, &ping, "value">()};

void BM_InProcessRoundTrip(benchmark::State& state) {
  auto platform = platform::sim::make_platform(std::make_shared<platform::sim::SimDesktop>());
  platform.events = std::make_shared<bridge::EventFanout>();
  auto app = std::make_shared<AppHandle>(std::move(platform));
  const auto table = bridge::CommandTable::build(kRows).value();
  bridge::Bridge core(app, table);
  bridge::InProcessTransport pages(core);
  for (auto _ : state) {
    auto reply = pages.call_and_wait("ping", R"({"value": 7})");
    if (!reply.ok || reply.text != "7") state.SkipWithError("wrong reply");
    benchmark::DoNotOptimize(reply);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InProcessRoundTrip);

void BM_JsonLibraryParseCallWrite(benchmark::State& state) {
  const std::string args = R"({"value": 7})";
  for (auto _ : state) {
    const auto parsed = nlohmann::json::parse(args);
    const std::string reply = nlohmann::json(ping(parsed.at("value").get<std::uint32_t>())).dump();
    if (reply != "7") state.SkipWithError("wrong reply");
    benchmark::DoNotOptimize(reply);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JsonLibraryParseCallWrite);

}  // namespace

BENCHMARK_MAIN();
