// Fuzzes the command bridge's argument reader with arbitrary page calls: the
// first byte picks a command (and whether the body is raw bytes), the rest is
// the argument text. Every call must be answered exactly once, without a
// crash, and every successful reply must be valid JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_context/app_handle.h"
#include "bridge/bridge.h"
#include "bridge/command_table.h"
#include "bridge/event_fanout.h"
#include "bridge/in_process.h"
#include "platform/sim/sim_platform.h"

namespace {

using namespace murmex;
using namespace murmex::bridge;

enum class Shade { Light, Dark };
constexpr std::string_view kShadeNames[] = {"light", "dark"};
constexpr json::EnumSpec kShade = json::EnumSpec{kShadeNames}.of_type("Shade");
const json::EnumSpec& json_enum_names(Shade) { return kShade; }

template <typename T>
T echo(T value) {
  return value;
}

std::string several(bool a, std::optional<std::int32_t> b, std::vector<std::optional<double>> c,
                    std::map<std::string, std::pair<std::uint32_t, float>> d, std::optional<Shade> e) {
  return std::to_string(a) + std::to_string(b.value_or(0)) + std::to_string(c.size()) + std::to_string(d.size()) +
         std::to_string(e ? static_cast<int>(*e) : -1);
}

const CommandRow kRows[] = {
    command<"a_bool", Sync, &echo<bool>, "the_value">(),
    command<"a_string", Sync, &echo<std::string>, "the_value">(),
    command<"an_i32", Sync, &echo<std::int32_t>, "the_value">(),
    command<"an_i64", Sync, &echo<std::int64_t>, "the_value">(),
    command<"a_u32", Sync, &echo<std::uint32_t>, "the_value">(),
    command<"a_u64", Sync, &echo<std::uint64_t>, "the_value">(),
    command<"an_f32", Sync, &echo<float>, "the_value">(),
    command<"an_f64", Sync, &echo<double>, "the_value">(),
    command<"a_list", Sync, &echo<std::vector<std::vector<std::string>>>, "the_value">(),
    command<"a_map", Sync, &echo<std::map<std::string, std::optional<std::int64_t>>>, "the_value">(),
    command<"a_shade", Sync, &echo<Shade>, "the_value">(),
    command<"several", Sync, &several, "a", "b_value", "c", "d", "e">(),
};

struct Setup {
  Setup() {
    auto platform = platform::sim::make_platform(std::make_shared<platform::sim::SimDesktop>());
    platform.events = std::make_shared<EventFanout>();
    app = std::make_shared<AppHandle>(std::move(platform));
  }
  std::shared_ptr<AppHandle> app;
  CommandTable table = CommandTable::build(kRows).value();
  Bridge core{app, table};
  InProcessTransport pages{core};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup setup;
  if (size == 0) return 0;
  const std::size_t pick = data[0] % std::size(kRows);
  const bool bytes = data[0] & 0x80;
  std::string body(reinterpret_cast<const char*>(data + 1), size - 1);

  std::optional<ReplyBody> reply;
  if (bytes) {
    reply = setup.pages.call(PageCall{std::string(kRows[pick].name), Arguments::from_bytes(std::move(body)), {"main", "main"},
                                      PageOrigin::own_page()})
                .recv();
  } else {
    reply = setup.pages.call(std::string(kRows[pick].name), body).recv();
  }
  if (!reply) std::abort();  // every call is answered
  if (reply->ok && !nlohmann::json::accept(reply->text)) std::abort();
  if (!reply->ok && reply->text.empty()) std::abort();
  return 0;
}
