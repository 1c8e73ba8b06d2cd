// "plugin:app|...", "plugin:process|...", "plugin:autostart|...": the
// program itself. The updater has a file of its own (updater_plugin.h).
#include <mutex>
#include <set>
#include <tuple>

#include "brand/brand.h"
#include "common/log.h"
#include "platform/desktop_shell.h"
#include "platform/process_launcher.h"
#include "plugins/plugin_groups.h"
#include "plugins/plugin_support.h"
#include "settings/app_settings.h"

namespace murmex::plugins {
namespace {

using nlohmann::json;

constexpr const char* kAppPluginLogTarget = "murmex_app_lib::plugins::app";

// The pages' listeners for application events, by window, event and the
// page's channel number. The events (on other systems, a back button and the
// like) never occur on this one, so nothing is ever sent to them; the
// bookkeeping lets a page add and remove listeners as it does elsewhere, and
// tells it when it removes one it never added. Bounded so a page that keeps
// adding cannot grow it without end.
struct AppListeners {
  static constexpr std::size_t kMax = 256;
  std::mutex mutex;
  std::set<std::tuple<std::string, std::string, std::uint64_t>> registered;
};

}  // namespace

void add_app_commands(bridge::PluginCommandTable& table) {
  add_command(table, "app", "version", [](const PluginCall&) -> PluginReply { return json(settings::program_version()); });
  // The shell is part of the program, so it shares the program's version.
  add_command(table, "app", "shell_version", [](const PluginCall&) -> PluginReply { return json(settings::program_version()); });
  add_command(table, "app", "name", [](const PluginCall&) -> PluginReply { return json(brand::brand().name); });
  add_command(table, "app", "identifier", [](const PluginCall&) -> PluginReply { return json(brand::brand().identifier); });
  // Not installed from a package the program knows of.
  add_command(table, "app", "bundle_type", [](const PluginCall&) -> PluginReply { return json(nullptr); });
  auto listeners = std::make_shared<AppListeners>();
  add_command(table, "app", "register_listener", [listeners](const PluginCall& call) -> PluginReply {
    auto event = string_arg(call, "event");
    if (!event) return std::move(event).take_error();
    auto channel = u64_arg(call, "handler");
    if (!channel) return std::move(channel).take_error();
    std::lock_guard lock(listeners->mutex);
    if (listeners->registered.size() >= AppListeners::kMax)
      return make_error("too many application event listeners ({})", AppListeners::kMax);
    listeners->registered.insert({call.window.window, *event, *channel});
    return json(nullptr);
  });
  add_command(table, "app", "remove_listener", [listeners](const PluginCall& call) -> PluginReply {
    auto event = string_arg(call, "event");
    if (!event) return std::move(event).take_error();
    auto channel = u64_arg(call, "channelId");
    if (!channel) return std::move(channel).take_error();
    std::lock_guard lock(listeners->mutex);
    if (listeners->registered.erase({call.window.window, *event, *channel}) == 0)
      return make_error("no listener {} for application event {}", *channel, *event);
    return json(nullptr);
  });

  add_command(table, "process", "exit", [](const PluginCall& call) -> PluginReply {
    auto code = call.args.contains("code") ? i64_arg(call, "code") : Result<std::int64_t>(0);
    if (!code) return std::move(code).take_error();
    if (*code < INT32_MIN || *code > INT32_MAX) return make_error("exit code {} is out of range", *code);
    call.app.platform().event_loop->request_exit(static_cast<int>(*code));
    return json(nullptr);
  });
  // A new instance of the program first; the exit only once it has started,
  // so a failed start leaves the user with the running one. The claim on
  // being the running instance is let go before the start: a new instance
  // that found this one still answering would hand it its launch and quit,
  // and this one exits next, leaving no program at all.
  add_command(table, "process", "restart", [](const PluginCall& call) -> PluginReply {
    const auto& platform = call.app.platform();
    auto program = platform.process->executable_path();
    if (!program) return make_error("cannot restart: {}", program.error());
    platform.single_instance->release();
    if (auto started = platform.launcher->start_program(*program, {}); !started) {
      if (auto resumed = platform.single_instance->resume(); !resumed || !*resumed)
        LOG_WARN(kAppPluginLogTarget, "After a failed restart, later launches start instances of their own: {}",
                 resumed ? std::string("another instance runs") : resumed.error());
      return make_error("cannot restart: {}", started.error());
    }
    platform.event_loop->request_exit(0);
    return json(nullptr);
  });

  add_command(table, "autostart", "is_enabled", [](const PluginCall& call) -> PluginReply {
    auto enabled = call.app.platform().autostart->is_enabled();
    if (!enabled) return std::move(enabled).take_error();
    return json(*enabled);
  });
  add_command(table, "autostart", "enable", [](const PluginCall& call) -> PluginReply {
    if (auto done = call.app.platform().autostart->enable(); !done) return std::move(done).take_error();
    return json(nullptr);
  });
  add_command(table, "autostart", "disable", [](const PluginCall& call) -> PluginReply {
    if (auto done = call.app.platform().autostart->disable(); !done) return std::move(done).take_error();
    return json(nullptr);
  });
}

}  // namespace murmex::plugins
