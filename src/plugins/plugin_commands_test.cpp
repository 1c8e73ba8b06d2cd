// The plugin commands as the pages call them, through the bridge with the
// program's plugin table, over the simulated desktop. The gate lets every
// window call every command unless a test takes the program's own table;
// who may call what is access_table_test's.
#include "plugins/plugin_commands.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "brand/brand.h"
#include "common/utf8_path.h"
#include "platform/sim/sim_file_dialog.h"
#include "plugins/access_table.h"
#include "platform/global_shortcuts.h"
#include "plugins/testing/plugin_pages.h"
#include "settings/app_settings.h"

namespace murmex::plugins {
namespace {

using bridge::ReplyBody;
using test_support::json_path;
using test_support::PluginPages;

ReplyBody ok(std::string json) { return ReplyBody::success(std::move(json)); }
ReplyBody err(std::string text) { return ReplyBody::failure(std::move(text)); }

TEST(PluginCommands, EveryGrantedCommandIsServedAndNothingElse) {
  auto served = plugin_commands()->keys();
  std::vector<std::string> granted;
  for (const auto& [key, entries] : command_access_table().allowed) granted.push_back(key);
  EXPECT_EQ(served, granted);
}

TEST(PluginCommands, WindowCommandsChangeOnlyTheCallersOwnWindow) {
  PluginPages p;
  p.windows->modify_window("review_overlay", [](auto& w) { w.scale_factor = 2.0; });
  p.windows->modify_window("recording_overlay", [](auto& w) { w.visible = true; });
  struct Case {
    std::string key, args, window;
    ReplyBody reply;
  };
  const Case cases[] = {
      {"plugin:window|hide", R"({"label": "recording_overlay"})", "recording_overlay", ok("null")},
      {"plugin:window|set_size", R"({"label": "review_overlay", "value": {"Logical": {"width": 420, "height": 96}}})",
       "review_overlay", ok("null")},
      {"plugin:window|set_size", R"({"label": "main", "value": {"Logical": {"width": 1, "height": 1}}})", "review_overlay",
       err("window review_overlay may not change window main")},
      {"plugin:window|set_size", R"({"value": {"Logical": {"width": "wide", "height": 1}}})", "review_overlay",
       err("invalid args `value` for command `plugin:window|set_size`: expected a logical or physical size")},
      {"plugin:window|set_always_on_top", R"({"label": "main", "value": true})", "main", ok("null")},
      {"plugin:window|set_always_on_top", R"({"label": "main"})", "main",
       err("command plugin:window|set_always_on_top missing required key value")},
      {"plugin:window|set_resizable", R"({"label": "main", "value": false})", "main", ok("null")},
      {"plugin:window|set_min_size", R"({"label": "main", "value": {"Logical": {"width": 640, "height": 480}}})", "main",
       ok("null")},
      {"plugin:window|minimize", R"({"label": "main"})", "main", ok("null")},
      {"plugin:window|is_maximized", R"({"label": "main"})", "main", ok("false")},
      {"plugin:window|toggle_maximize", R"({"label": "main"})", "main", ok("null")},
      {"plugin:window|is_maximized", R"({"label": "main"})", "main", ok("true")},
      // Reading another window is fine; a window that does not exist is not.
      {"plugin:window|is_maximized", R"({"label": "main"})", "review_overlay", ok("true")},
      {"plugin:window|is_always_on_top", R"({"label": "nowhere"})", "main", err("no window is labelled nowhere")},
      {"plugin:window|start_dragging", R"({"label": "review_overlay"})", "review_overlay",
       err("no pointer button is held down over window review_overlay")},
  };
  for (const auto& c : cases) EXPECT_EQ(p.call(c.key, c.args, c.window), c.reply) << c.key << " " << c.args;

  EXPECT_FALSE(p.windows->window("recording_overlay")->visible);
  EXPECT_EQ(p.windows->window("review_overlay")->logical_size, (platform::LogicalSize{420, 96}));
  EXPECT_EQ(p.windows->window("main")->logical_size, std::nullopt);
  auto main = p.control->window_state("main").value();
  EXPECT_TRUE(main.always_on_top);
  EXPECT_FALSE(main.resizable);
  EXPECT_EQ(main.min_size, (platform::LogicalSize{640, 480}));
  EXPECT_TRUE(main.maximized);

  // A physical size is turned into logical pixels by the window's own scale.
  EXPECT_EQ(p.call("plugin:window|set_size", R"({"value": {"Physical": {"width": 840, "height": 400}}})", "review_overlay"),
            ok("null"));
  EXPECT_EQ(p.windows->window("review_overlay")->logical_size, (platform::LogicalSize{420, 200}));
  EXPECT_EQ(p.call("plugin:window|set_min_size", R"({"value": null})"), ok("null"));
  EXPECT_EQ(p.control->window_state("main")->min_size, std::nullopt);

  p.control->press_pointer("review_overlay", true);
  EXPECT_EQ(p.call("plugin:window|start_dragging", "{}", "review_overlay"), ok("null"));
  EXPECT_EQ(p.control->drags(), std::vector<std::string>{"review_overlay"});
}

TEST(PluginCommands, EventsBetweenPages) {
  PluginPages p;
  auto first = p.call("plugin:event|listen", R"({"event": "review-text", "target": {"kind": "Any"}, "handler": 1})",
                      "review_overlay");
  auto second = p.call("plugin:event|listen", R"({"event": "open-section", "target": {"kind": "Any"}, "handler": 2})");
  ASSERT_TRUE(first.ok && second.ok);
  EXPECT_NE(first.text, second.text);
  EXPECT_EQ(p.call("plugin:event|unlisten", R"({"event": "open-section", "eventId": )" + second.text + "}"), ok("null"));

  const std::pair<std::string, ReplyBody> refused[] = {
      {R"({"event": "open section", "payload": 1})",
       err("invalid event name `open section`: only letters, digits, '-', '/', ':' and '_' are allowed")},
      {R"({"event": "", "payload": 1})",
       err("invalid event name ``: only letters, digits, '-', '/', ':' and '_' are allowed")},
      // The program's own events cannot be forged by a page.
      {R"({"event": "review-text", "payload": {"text": "x"}})",
       err("event review-text is the program's own; a page cannot send it")},
      // Nor a message to another page's channel.
      {R"({"event": "__CHANNEL__:1", "payload": {"type": "any", "paths": []}})",
       err("event __CHANNEL__:1 is the program's own; a page cannot send it")},
  };
  for (const auto& [args, reply] : refused) EXPECT_EQ(p.call("plugin:event|emit", args, "recording_overlay"), reply) << args;

  EXPECT_EQ(p.call("plugin:event|emit", R"({"event": "open-section", "payload": "general"})", "recording_overlay"), ok("null"));
  EXPECT_EQ(p.call("plugin:event|emit_to", R"({"target": {"kind": "AnyLabel", "label": "main"}, "event": "open-section", "payload": "general"})",
                   "recording_overlay"),
            ok("null"));
  const std::vector<platform::sim::SimPageRelay::Relayed> expected = {
      {"open-section", platform::EventTarget::all_windows(), R"("general")"},
      {"open-section", platform::EventTarget::window("main"), R"("general")"},
  };
  EXPECT_EQ(p.relay->relayed(), expected);
}

TEST(PluginCommands, TheProgramItself) {
  PluginPages p(test_support::Gate::Program);
  const std::tuple<std::string, std::string, std::string, ReplyBody> cases[] = {
      {"plugin:app|version", "{}", "main", ok(std::string("\"") + settings::program_version() + "\"")},
      {"plugin:app|name", "{}", "main", ok("\"" + brand::brand().name + "\"")},
      {"plugin:app|identifier", "{}", "main", ok("\"com.murmex.app\"")},
      // Start at login belongs to the main window alone.
      {"plugin:autostart|enable", "{}", "recording_overlay", err("Command plugin:autostart|enable not allowed by ACL")},
      {"plugin:autostart|is_enabled", "{}", "review_overlay", err("Command plugin:autostart|is_enabled not allowed by ACL")},
      {"plugin:autostart|enable", "{}", "main", ok("null")},
      {"plugin:autostart|is_enabled", "{}", "main", ok("true")},
      {"plugin:macos-permissions|check_microphone_permission", "{}", "main",
       err("plugin:macos-permissions|check_microphone_permission is not supported on this platform")},
      {"plugin:process|exit", R"({"code": 3})", "main", ok("null")},
  };
  for (const auto& [key, args, window, reply] : cases) EXPECT_EQ(p.call(key, args, window), reply) << key << " from " << window;
  EXPECT_EQ(p.autostart->changes(), 1);
  EXPECT_EQ(p.shell->exit_code(), 3);
}

TEST(PluginCommands, ApplicationEventListenersAreKeptPerWindow) {
  PluginPages p;
  const std::tuple<std::string, std::string, std::string, ReplyBody> cases[] = {
      {"plugin:app|register_listener", R"({"event": "back-button", "handler": 4})", "main", ok("null")},
      {"plugin:app|register_listener", R"({"event": "back-button"})", "main",
       err("command plugin:app|register_listener missing required key handler")},
      // Another window's listener of the same number is not this window's.
      {"plugin:app|remove_listener", R"({"event": "back-button", "channelId": 4})", "review_overlay",
       err("no listener 4 for application event back-button")},
      {"plugin:app|remove_listener", R"({"event": "other", "channelId": 4})", "main",
       err("no listener 4 for application event other")},
      {"plugin:app|remove_listener", R"({"event": "back-button", "channelId": 4})", "main", ok("null")},
      {"plugin:app|remove_listener", R"({"event": "back-button", "channelId": 4})", "main",
       err("no listener 4 for application event back-button")},
  };
  for (const auto& [key, args, window, reply] : cases) EXPECT_EQ(p.call(key, args, window), reply) << key << " " << args;
}

TEST(PluginCommands, PagesRegisterGlobalShortcutsAndHearTheirPressesOnTheirChannel) {
  PluginPages p;
  namespace vk = platform::sim::vk;
  ASSERT_EQ(p.call("plugin:global-shortcut|register", R"({"shortcuts": ["ctrl+shift+K", "F9"], "handler": "__CHANNEL__:4"})",
                   "recording_overlay"),
            ok("null"));
  EXPECT_EQ(p.call("plugin:global-shortcut|is_registered", R"({"shortcut": "Control+Shift+k"})"), ok("true"));
  p.input->press(vk::kControl);
  p.input->press(vk::kShift);
  p.input->tap(vk::letter('K'));
  p.input->release(vk::kShift);
  p.input->release(vk::kControl);
  p.input->tap(0x78);  // F9
  const auto id = platform::parse_shell_hotkey("ctrl+shift+K")->id;
  const auto f9 = platform::parse_shell_hotkey("F9")->id;
  // Numbered in the order the keys went, as the channel's messages are.
  auto message = [](int index, const char* shortcut, std::uint32_t id, const char* state) {
    return nlohmann::json{{"index", index}, {"message", {{"shortcut", shortcut}, {"id", id}, {"state", state}}}}.dump();
  };
  EXPECT_EQ(p.relay->channel_messages("recording_overlay", 4),
            (std::vector<std::string>{message(0, "ctrl+shift+K", id, "Pressed"), message(1, "ctrl+shift+K", id, "Released"),
                                      message(2, "F9", f9, "Pressed"), message(3, "F9", f9, "Released")}));
  EXPECT_EQ(p.relay->relayed().size(), 4u);  // to that channel of that window only

  // The program's own bindings are not the pages' to take back.
  ASSERT_TRUE(p.input->register_hotkey(*platform::parse_shell_hotkey("F11"), [](auto&&...) {}).ok());
  struct Case {
    std::string key, args;
    ReplyBody reply;
  };
  const Case cases[] = {
      // All of them or none: F10 is not left registered when F9 fails.
      {"plugin:global-shortcut|register", R"({"shortcuts": ["F10", "F9"], "handler": 5})",
       err("the hotkey is already registered")},
      {"plugin:global-shortcut|is_registered", R"({"shortcut": "F10"})", ok("false")},
      {"plugin:global-shortcut|register", R"({"shortcuts": ["F10", "Hyper+A"], "handler": 5})",
       err("unrecognised key name 'Hyper'")},
      {"plugin:global-shortcut|register", R"({"shortcuts": [7], "handler": 5})",
       err("invalid args `shortcuts` for command `plugin:global-shortcut|register`: expected a list of shortcuts")},
      {"plugin:global-shortcut|register", R"({"shortcuts": "F10"})",
       err("command plugin:global-shortcut|register missing required key handler")},
      {"plugin:global-shortcut|unregister", R"({"shortcuts": ["F9", "F11"]})", err("F11 was not registered by a page")},
      {"plugin:global-shortcut|is_registered", R"({"shortcut": "F9"})", ok("true")},
      {"plugin:global-shortcut|unregister", R"({"shortcuts": ["F9"]})", ok("null")},
      {"plugin:global-shortcut|is_registered", R"({"shortcut": "F9"})", ok("false")},
      {"plugin:global-shortcut|unregister", R"({"shortcuts": ["F9"]})", err("F9 was not registered by a page")},
      {"plugin:global-shortcut|register", R"({"shortcuts": "F10", "handler": "__CHANNEL__:2"})", ok("null")},
      {"plugin:global-shortcut|unregister_all", "{}", ok("null")},
      {"plugin:global-shortcut|is_registered", R"({"shortcut": "ctrl+shift+K"})", ok("false")},
      {"plugin:global-shortcut|is_registered", R"({"shortcut": "F10"})", ok("false")},
      {"plugin:global-shortcut|is_registered", R"({"shortcut": "F11"})", ok("true")},
  };
  for (const auto& c : cases) EXPECT_EQ(p.call(c.key, c.args), c.reply) << c.key << " " << c.args;
  EXPECT_EQ(p.input->registered_hotkeys(), (std::vector<platform::ShellHotkey>{*platform::parse_shell_hotkey("F11")}));
}

TEST(PluginCommands, DeveloperToolsOfTheCallingWindowInDebugBuildsOnly) {
  PluginPages p;
  const std::pair<std::string, std::vector<std::string>> toggles[] = {
      {"review_overlay", {"review_overlay"}},
      {"main", {"main", "review_overlay"}},
      {"review_overlay", {"main"}},
  };
  for (const auto& [window, open] : toggles) {
    EXPECT_EQ(p.call("plugin:webview|internal_toggle_devtools", "{}", window), ok("null")) << window;
    EXPECT_EQ(p.control->devtools_open(), open) << window;
  }
  p.control->set_developer_tools(false);
  EXPECT_EQ(p.call("plugin:webview|internal_toggle_devtools", "{}", "main"),
            err("developer tools are not built into this build of the program"));
  EXPECT_EQ(p.control->devtools_open(), std::vector<std::string>{"main"});
}

TEST(PluginCommands, RestartStartsTheProgramAgainBeforeExiting) {
#ifdef _WIN32
  const std::filesystem::path program = "C:\\Program Files\\Murmex\\murmex.exe";
#else
  const std::filesystem::path program = "/opt/murmex/murmex";
#endif
  struct Case {
    const char* name;
    std::optional<std::string> no_program, launch_fails;
    ReplyBody reply;
  };
  const Case cases[] = {
      {"started", {}, {}, ok("null")},
      {"launch fails", {}, "Permission denied", err("cannot restart: Permission denied")},
      {"own path unknown", "no /proc", {}, err("cannot restart: no /proc")},
  };
  for (const auto& c : cases) {
    PluginPages p;
    p.desktop->set_executable_path(program);
    if (c.no_program) p.desktop->fail_executable_path(*c.no_program);
    if (c.launch_fails) p.launcher->fail_with(*c.launch_fails);
    ASSERT_TRUE(p.shell->claim({program.string()}, "/", [](auto, auto) {}).value_or(false));
    EXPECT_EQ(p.call("plugin:process|restart", "{}", "review_overlay"), c.reply) << c.name;
    const bool started = c.reply.ok;
    // The started instance finds the claim free and becomes the running one;
    // after a failed start the old one answers launches again.
    auto next_launch = p.shell->claim({program.string()}, "/", {});
    ASSERT_TRUE(next_launch) << c.name;
    EXPECT_EQ(*next_launch, started) << c.name;
    using Launches = std::vector<platform::sim::Launch>;
    EXPECT_EQ(p.launcher->launches(), (started ? Launches{{program.string(), {}}} : Launches{})) << c.name;
    // A failed start leaves the program running.
    EXPECT_EQ(p.shell->exit_code(), started ? std::optional<int>(0) : std::nullopt) << c.name;
  }
}

TEST(PluginCommands, Dialogs) {
  PluginPages p;
  p.dialogs->answer(true);
  EXPECT_EQ(p.call("plugin:dialog|ask",
                   R"({"message": "Delete?", "title": "Model", "kind": "warning", "yesButtonLabel": "Delete", "noButtonLabel": "Keep"})"),
            ok("true"));
  EXPECT_EQ(p.call("plugin:dialog|ask", R"({"message": "Again?"})"), ok("false"));  // dismissed
  EXPECT_EQ(p.call("plugin:dialog|ask", R"({"message": "x", "kind": "shout"})"),
            err("invalid args `kind` for command `plugin:dialog|ask`: expected info, warning or error"));
  auto shown = p.dialogs->shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].title, "Model");
  EXPECT_EQ(shown[0].kind, platform::MessageKind::Warning);
  EXPECT_EQ(shown[0].yes_label, "Delete");
  EXPECT_EQ(shown[0].no_label, "Keep");

  const std::string pick = R"({"options": {"multiple": false, "filters": [{"name": "Models", "extensions": ["gguf"]}]}})";
  EXPECT_EQ(p.call("plugin:dialog|open", pick), err("plugin:dialog|open: no file dialog is available"));
  auto files = std::make_shared<platform::sim::SimFileDialog>();
  p.app->state().manage(std::static_pointer_cast<platform::FileDialog>(files));
  files->answer(platform::PickedItem{std::filesystem::path("/home/u/model.gguf"), ""});
  EXPECT_EQ(p.call("plugin:dialog|open", pick), ok(R"("/home/u/model.gguf")"));
  files->answer(std::nullopt);
  EXPECT_EQ(p.call("plugin:dialog|open", pick), ok("null"));  // dismissed
  EXPECT_EQ(p.call("plugin:dialog|open", R"({"options": {"directory": true}})"),
            err("plugin:dialog|open: picking a folder is not supported on this platform"));

  const std::string save =
      R"({"options": {"title": "Export", "defaultPath": "/home/u/notes.txt", "filters": [)"
      R"({"name": "Text", "extensions": ["txt"]}, {"name": "All", "extensions": ["*"]}]}})";
  const std::tuple<std::optional<platform::PickedItem>, std::string, ReplyBody> saves[] = {
      {platform::PickedItem{std::filesystem::path("/home/u/new.txt"), "file:///home/u/new.txt"}, save,
       ok(R"("/home/u/new.txt")")},
      {std::nullopt, save, ok("null")},  // dismissed
      {platform::PickedItem{std::nullopt, "sftp://host/notes.txt"}, save,
       err("plugin:dialog|save: the picked item is not a local file")},
      {std::nullopt, R"({"options": {"filters": [{"name": "Text"}]}})",
       err("invalid args `options` for command `plugin:dialog|save`: expected filters of a name and extensions")},
      {std::nullopt, R"({"options": {"defaultPath": 3}})",
       err("invalid args `options` for command `plugin:dialog|save`: expected a text default path")},
  };
  for (const auto& [answer, args, reply] : saves) {
    files->answer(answer);
    EXPECT_EQ(p.call("plugin:dialog|save", args), reply) << args;
  }
  using Save = platform::sim::SimFileDialog::ShownSave;
  const Save shown_save{"Export", {{"Text", {"txt"}}, {"All", {"*"}}}, "/home/u/notes.txt"};
  EXPECT_EQ(files->saves_shown(), (std::vector<Save>{shown_save, shown_save, shown_save}));
}

TEST(PluginCommands, StoresOfThePagesOwn) {
  PluginPages p;
  auto rid = p.call("plugin:store|load", R"({"path": "prefs.json"})");
  ASSERT_TRUE(rid.ok) << rid.text;
  const std::string store = R"({"rid": )" + rid.text;
  const std::tuple<std::string, std::string, ReplyBody> cases[] = {
      {"plugin:store|get_store", R"({"path": "prefs.json"})", ok(rid.text)},
      {"plugin:store|get_store", R"({"path": "other.json"})", ok("null")},
      {"plugin:store|get", store + R"(, "key": "view"})", ok("[null,false]")},
      {"plugin:store|set", store + R"(, "key": "view", "value": {"compact": true}})", ok("null")},
      {"plugin:store|get", store + R"(, "key": "view"})", ok(R"([{"compact":true},true])")},
      {"plugin:store|has", store + R"(, "key": "view"})", ok("true")},
      {"plugin:store|save", store + "}", ok("null")},
      {"plugin:store|load", R"({"path": "settings_store.json"})", err("the store settings_store.json is the program's own")},
      {"plugin:store|load", R"({"path": "../prefs.json"})", err("forbidden store path: ../prefs.json")},
      {"plugin:store|load", R"({"path": "/tmp/prefs.json"})", err("forbidden store path: /tmp/prefs.json")},
      {"plugin:store|set", store + R"(, "key": "zoom", "value": 1.5})", ok("null")},
      {"plugin:store|length", store + "}", ok("2")},
      {"plugin:store|keys", store + "}", ok(R"(["view","zoom"])")},
      {"plugin:store|values", store + "}", ok(R"([{"compact":true},1.5])")},
      {"plugin:store|entries", store + "}", ok(R"([["view",{"compact":true}],["zoom",1.5]])")},
      {"plugin:store|delete", store + R"(, "key": "zoom"})", ok("true")},
      {"plugin:store|delete", store + R"(, "key": "zoom"})", ok("false")},
      {"plugin:store|delete", store + "}", err("command plugin:store|delete missing required key key")},
      {"plugin:store|save", store + "}", ok("null")},
      // Unsaved changes give way to the file as it is now.
      {"plugin:store|set", store + R"(, "key": "view", "value": 0})", ok("null")},
      {"plugin:store|reload", store + "}", ok("null")},
      {"plugin:store|entries", store + "}", ok(R"([["view",{"compact":true}]])")},
      {"plugin:store|clear", store + "}", ok("null")},
      {"plugin:store|length", store + "}", ok("0")},
      {"plugin:store|set", store + R"(, "key": "theme", "value": "dark"})", ok("null")},
      {"plugin:store|reset", store + "}", ok("null")},
      {"plugin:store|keys", store + "}", ok("[]")},
      {"plugin:store|set", store + R"(, "key": "view", "value": {"compact": true}})", ok("null")},
      {"plugin:store|save", store + "}", ok("null")},
      {"plugin:resources|close", store + "}", ok("null")},
      {"plugin:store|keys", store + "}", err("resource id " + rid.text + " is invalid")},
      {"plugin:store|get", store + R"(, "key": "view"})", err("resource id " + rid.text + " is invalid")},
      {"plugin:resources|close", store + "}", err("resource id " + rid.text + " is invalid")},
  };
  for (const auto& [key, args, reply] : cases) EXPECT_EQ(p.call(key, args), reply) << key << " " << args;
  EXPECT_EQ(nlohmann::json::parse(murmex::test_support::read_file(p.app_data / "page_stores" / "prefs.json")),
            nlohmann::json::parse(R"({"view": {"compact": true}})"));
}

TEST(PluginCommands, PathTexts) {
  PluginPages p;
  // The pages get paths in the system's own form: "\\a\\b" on Windows.
  const auto native = [](std::filesystem::path path) { return path.make_preferred(); };
  const auto path_reply = [&](std::filesystem::path path) { return ok(json_path(native(std::move(path)))); };
  const std::tuple<std::string, std::string, ReplyBody> cases[] = {
      {"plugin:path|basename", R"({"path": "/a/b/notes.txt"})", ok(R"("notes.txt")")},
      {"plugin:path|basename", R"({"path": "/a/b/notes.txt", "ext": ".txt"})", ok(R"("notes")")},
      {"plugin:path|basename", R"({"path": "/"})", err("path / has no file name")},
      {"plugin:path|dirname", R"({"path": "/a/b/notes.txt"})", path_reply("/a/b")},
      {"plugin:path|extname", R"({"path": "/a/b/notes.tar.gz"})", ok(R"("gz")")},
      {"plugin:path|extname", R"({"path": "/a/b/notes"})", err("path /a/b/notes has no extension")},
      {"plugin:path|is_absolute", R"({"path": "a/b"})", ok("false")},
      {"plugin:path|is_absolute", "{\"path\": " + json_path(p.app_data) + "}", ok("true")},
      {"plugin:path|normalize", R"({"path": "/a/./b/../c/"})", path_reply("/a/c")},
      {"plugin:path|join", R"({"paths": ["/a", "b", "../c"]})", path_reply("/a/c")},
      {"plugin:path|resolve", R"({"paths": ["a", "b"]})",
       err("cannot resolve the relative path " + utf8_path(native("a/b")))},
      {"plugin:path|resolve", "{\"paths\": [" + json_path(p.app_data) + R"(, "x", "../y"]})",
       path_reply(p.app_data / "y")},
      {"plugin:path|resolve_directory", R"({"directory": "AppData"})", path_reply(p.app_data)},
      {"plugin:path|resolve_directory", R"({"directory": "AppData", "path": "x/y.json"})",
       path_reply(p.app_data / "x/y.json")},
      {"plugin:path|resolve_directory", R"({"directory": "Desktop"})", err("unknown base directory Desktop")},
  };
  for (const auto& [key, args, reply] : cases) EXPECT_EQ(p.call(key, args), reply) << key << " " << args;
}

// ---- menus, tray icons and images of the pages ----------------------------------

using platform::MenuEntry;
using Relayed = platform::sim::SimPageRelay::Relayed;

Relayed menu_event(std::string window, std::string id) {
  return {"menu-event", platform::EventTarget::window(std::move(window)), "\"" + id + "\""};
}

TEST(PluginCommands, PoppedUpMenusSendPicksToTheWindowThatMadeTheItem) {
  PluginPages p;
  p.windows->modify_window("main", [](auto& w) { w.visible = true; });
  p.windows->modify_window("review_overlay", [](auto& w) { w.scale_factor = 2.0; });
  ASSERT_EQ(p.call("plugin:menu|new", R"({"kind": "MenuItem", "options": {"id": "save", "text": "Save", "accelerator": "CmdOrCtrl+S"}})"),
            ok(R"([1,"save"])"));
  ASSERT_EQ(p.call("plugin:menu|new", R"({"kind": "Menu", "options": {"id": "edit", "items": [
                     [1, "MenuItem"],
                     {"id": "wrap", "text": "Wrap lines", "checked": true},
                     {"item": "Separator"},
                     {"id": "more", "text": "More", "items": [{"id": "off", "text": "Off", "enabled": false}, {"item": "Hide"}, {"item": "Quit"}]}]}})"),
            ok(R"([2,"edit"])"));
  // An item another window's page made, in this page's menu.
  ASSERT_EQ(p.call("plugin:menu|new", R"({"kind": "MenuItem", "options": {"id": "later", "text": "Later"}})", "review_overlay"),
            ok(R"([3,"later"])"));
  ASSERT_EQ(p.call("plugin:menu|append", R"({"rid": 2, "kind": "Menu", "items": [[3, "MenuItem"]]})"), ok("null"));

  ASSERT_EQ(p.call("plugin:menu|popup", R"({"rid": 2, "kind": "Menu", "window": null, "at": {"Logical": {"x": 10, "y": 20}}})"),
            ok("null"));
  const platform::Menu shown = {
      MenuEntry::plain("1", "Save", true, "CmdOrCtrl+S"),
      MenuEntry::check("3", "Wrap lines", true, true),
      MenuEntry::separator(),
      MenuEntry::submenu("5", "More", true,
                         {MenuEntry::plain("6", "Off", false), MenuEntry::plain("7", "Hide", true), MenuEntry::plain("8", "Quit", true)}),
      MenuEntry::plain("9", "Later", true),
  };
  ASSERT_EQ(p.menus->popups(), (std::vector<platform::sim::SimPageMenus::Popup>{{"main", platform::LogicalPosition{10, 20}, shown}}));

  EXPECT_TRUE(p.menus->pick_in_popup({"Save"}));
  EXPECT_TRUE(p.menus->pick_in_popup({"Wrap lines"}));
  EXPECT_TRUE(p.menus->pick_in_popup({"Later"}));
  EXPECT_FALSE(p.menus->pick_in_popup({"More", "Off"}));  // disabled
  EXPECT_TRUE(p.windows->window("main")->visible);
  EXPECT_TRUE(p.menus->pick_in_popup({"More", "Hide"}));  // acts itself, sends nothing
  EXPECT_FALSE(p.windows->window("main")->visible);
  EXPECT_EQ(p.shell->exit_code(), std::nullopt);
  EXPECT_TRUE(p.menus->pick_in_popup({"More", "Quit"}));
  EXPECT_EQ(p.shell->exit_code(), 0);
  EXPECT_EQ(p.relay->relayed(), (std::vector<Relayed>{menu_event("main", "save"), menu_event("main", "wrap"),
                                                      menu_event("review_overlay", "later")}));
  EXPECT_EQ(p.call("plugin:menu|items", R"({"rid": 2, "kind": "Menu"})"),
            ok(R"([[1,"save","MenuItem"],[4,"wrap","Check"],[5,"4","Predefined"],[6,"more","Submenu"],[3,"later","MenuItem"]])"));
  EXPECT_EQ(p.call("plugin:menu|is_checked", R"({"rid": 4, "kind": "Check"})"), ok("false"));  // turned over by the pick

  // A page pops menus up over its own window only, in its own pixels.
  EXPECT_EQ(p.call("plugin:menu|popup", R"({"rid": 2, "kind": "Menu", "window": "main", "at": null})", "review_overlay"),
            err("window review_overlay may not change window main"));
  EXPECT_EQ(p.call("plugin:menu|popup", R"({"rid": 6, "kind": "Submenu", "at": {"Physical": {"x": 40, "y": 10}}})",
                   "review_overlay"),
            ok("null"));
  EXPECT_EQ(p.menus->popups().back().at, (platform::LogicalPosition{20, 5}));
}

TEST(PluginCommands, MenuItemsAreReadAndChangedByNumber) {
  PluginPages p;
  ASSERT_EQ(p.call("plugin:menu|new", R"({"kind": "Menu", "options": {"id": "m"}})"), ok(R"([1,"m"])"));
  ASSERT_EQ(p.call("plugin:menu|new", R"({"kind": "MenuItem", "options": {"id": "a", "text": "A"}})"), ok(R"([2,"a"])"));
  ASSERT_EQ(p.call("plugin:menu|new", R"({"kind": "Submenu", "options": {"id": "s", "text": "S", "items": [[2, "MenuItem"]]}})"),
            ok(R"([3,"s"])"));
  std::string nested = R"({"text": "deep"})";
  for (int level = 0; level < 16; ++level) nested = R"({"text": "level", "items": [)" + nested + "]}";
  const std::tuple<std::string, std::string, ReplyBody> cases[] = {
      {"plugin:menu|new", R"({"kind": "Radio"})", err("unknown menu item kind Radio")},
      {"plugin:menu|new", R"({"kind": "Predefined", "options": {"item": "Copy"}})",
       err("the standard menu item Copy is not supported on this platform")},
      {"plugin:menu|new", R"({"kind": "Predefined", "options": {"item": {"About": null}}})",
       err("the standard menu item About is not supported on this platform")},
      {"plugin:menu|new", R"({"kind": "MenuItem", "options": {"text": "X", "accelerator": "Ctrl+Nope"}})",
       err("invalid accelerator `Ctrl+Nope`: unrecognised key name 'Nope'")},
      {"plugin:menu|new", R"({"kind": "Menu", "options": {"items": [)" + nested + "]}}",
       err("menus nest at most 16 levels deep")},
      {"plugin:menu|append", R"({"rid": 1, "kind": "Menu", "items": [[3, "Submenu"]]})", ok("null")},
      {"plugin:menu|append", R"({"rid": 3, "kind": "Submenu", "items": [[3, "Submenu"]]})", err("a submenu cannot hold itself")},
      {"plugin:menu|append", R"({"rid": 3, "kind": "Submenu", "items": [[1, "Menu"]]})",
       err("a menu cannot be an item of another menu")},
      {"plugin:menu|append", R"({"rid": 2, "kind": "MenuItem", "items": []})", err("MenuItem a holds no items")},
      {"plugin:menu|insert", R"({"rid": 1, "kind": "Menu", "items": [], "position": 5})",
       err("position 5 is past the end of a menu of 1 items")},
      {"plugin:menu|insert", R"({"rid": 1, "kind": "Menu", "items": [{"id": "b", "text": "B"}], "position": 0})", ok("null")},
      {"plugin:menu|items", R"({"rid": 1, "kind": "Menu"})", ok(R"([[4,"b","MenuItem"],[3,"s","Submenu"]])")},
      {"plugin:menu|get", R"({"rid": 1, "kind": "Menu", "id": "s"})", ok(R"([3,"s","Submenu"])")},
      {"plugin:menu|get", R"({"rid": 1, "kind": "Menu", "id": "a"})", ok("null")},  // direct items only
      {"plugin:menu|remove_at", R"({"rid": 1, "kind": "Menu", "position": 0})", ok(R"([4,"b","MenuItem"])")},
      {"plugin:menu|remove_at", R"({"rid": 1, "kind": "Menu", "position": 9})", ok("null")},
      {"plugin:menu|remove", R"({"rid": 1, "kind": "Menu", "item": [2, "MenuItem"]})", err("a is not an item of m")},
      {"plugin:menu|remove", R"({"rid": 3, "kind": "Submenu", "item": [2, "MenuItem"]})", ok("null")},
      {"plugin:menu|text", R"({"rid": 1, "kind": "Menu"})", err("Menu m has no text")},
      {"plugin:menu|set_text", R"({"rid": 2, "kind": "MenuItem", "text": "A2"})", ok("null")},
      {"plugin:menu|text", R"({"rid": 2, "kind": "MenuItem"})", ok(R"("A2")")},
      {"plugin:menu|set_enabled", R"({"rid": 2, "kind": "MenuItem", "enabled": false})", ok("null")},
      {"plugin:menu|is_enabled", R"({"rid": 2, "kind": "MenuItem"})", ok("false")},
      {"plugin:menu|is_checked", R"({"rid": 2, "kind": "MenuItem"})", err("MenuItem a has no check mark")},
      {"plugin:menu|set_accelerator", R"({"rid": 3, "kind": "Submenu", "accelerator": "Ctrl+S"})",
       err("Submenu s has no accelerator")},
      {"plugin:menu|set_icon", R"({"rid": 2, "kind": "MenuItem", "icon": null})", err("MenuItem a has no icon")},
      {"plugin:menu|text", R"({"rid": 99, "kind": "MenuItem"})", err("resource id 99 is invalid")},
      {"plugin:menu|popup", R"({"rid": 1, "kind": "Menu", "at": {"Logical": {"x": "left", "y": 0}}})",
       err("invalid args `at` for command `plugin:menu|popup`: expected a logical or physical position")},
      {"plugin:menu|set_as_help_menu_for_nsapp", R"({"rid": 1})",
       err("plugin:menu|set_as_help_menu_for_nsapp is not supported on this platform")},
  };
  for (const auto& [key, args, reply] : cases) EXPECT_EQ(p.call(key, args), reply) << key << " " << args;
}

TEST(PluginCommands, WindowMenuBarsShowTheirMenusAsTheyChange) {
  PluginPages p;
  ASSERT_EQ(p.call("plugin:menu|new", R"({"kind": "Menu", "options": {"id": "bar", "items": [{"id": "open", "text": "Open"}]}})"),
            ok(R"([1,"bar"])"));
  ASSERT_EQ(p.call("plugin:menu|new", R"({"kind": "Menu", "options": {"id": "app"}})"), ok(R"([2,"app"])"));
  const std::tuple<std::string, std::string, std::string, ReplyBody> cases[] = {
      {"plugin:menu|set_as_window_menu", R"({"rid": 1, "window": null})", "main", ok("null")},
      {"plugin:menu|set_as_window_menu", R"({"rid": 1, "window": "main"})", "review_overlay",
       err("window review_overlay may not change window main")},
      {"plugin:menu|get", R"({"rid": 1, "kind": "Menu", "id": "open"})", "main", ok(R"([3,"open","MenuItem"])")},
      {"plugin:menu|set_as_window_menu", R"({"rid": 3})", "main", err("only a menu can be a window's menu bar")},
      {"plugin:menu|set_text", R"({"rid": 3, "kind": "MenuItem", "text": "Open..."})", "main", ok("null")},
  };
  for (const auto& [key, args, window, reply] : cases) EXPECT_EQ(p.call(key, args, window), reply) << key << " " << args;
  EXPECT_EQ(p.menus->window_menu("main"), (platform::Menu{MenuEntry::plain("2", "Open...", true)}));
  EXPECT_TRUE(p.menus->pick_in_window_menu("main", {"Open..."}));
  EXPECT_EQ(p.relay->relayed(), std::vector<Relayed>{menu_event("main", "open")});

  // The program's menu is every window's; the one it replaces is answered.
  EXPECT_EQ(p.call("plugin:menu|set_as_app_menu", R"({"rid": 2})", "review_overlay"), ok("null"));
  for (auto label : {"main", "recording_overlay", "review_overlay"})
    EXPECT_EQ(p.menus->window_menu(label), platform::Menu{}) << label;
  EXPECT_EQ(p.call("plugin:menu|set_as_app_menu", R"({"rid": 1})"), ok(R"([2,"app"])"));
  EXPECT_EQ(p.call("plugin:menu|set_as_window_menu", R"({"rid": 2})"), ok(R"([1,"bar"])"));
}

TEST(PluginCommands, TrayIconsOfThePagesOwn) {
  PluginPages p;
  const std::string rgba = "[1,2,3,4,5,6,7,8]";
  ASSERT_EQ(p.call("plugin:image|new", R"({"rgba": )" + rgba + R"(, "width": 2, "height": 1})"), ok("1"));
  ASSERT_EQ(p.call("plugin:menu|new", R"({"kind": "Menu", "options": {"items": [{"id": "show", "text": "Show"}]}})"),
            ok(R"([2,"1"])"));
  ASSERT_EQ(p.call("plugin:tray|new", R"({"options": {"id": "notes", "icon": 1, "menu": [2, "Menu"], "tooltip": "Notes"}})"),
            ok(R"([3,"notes"])"));
  platform::PageTrayIcon expected;
  expected.icon = platform::TrayImage{{}, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
  expected.menu = platform::Menu{MenuEntry::plain("2", "Show", true)};
  expected.tooltip = "Notes";
  EXPECT_EQ(p.menus->tray_icon("notes"), expected);
  EXPECT_TRUE(p.menus->pick_in_tray_menu("notes", {"Show"}));
  EXPECT_EQ(p.relay->relayed(), std::vector<Relayed>{menu_event("main", "show")});

  const std::string tray = R"({"rid": 3, )";
  const std::tuple<std::string, std::string, ReplyBody> cases[] = {
      {"plugin:tray|new", R"({"options": {"id": "notes"}})", err("a tray icon has the id notes already")},
      {"plugin:tray|get_by_id", R"({"id": "notes"})", ok("3")},
      {"plugin:tray|get_by_id", R"({"id": "other"})", ok("null")},
      {"plugin:tray|set_title", tray + R"("title": "2 new"})", ok("null")},
      {"plugin:tray|set_tooltip", tray + R"("tooltip": null})", ok("null")},
      {"plugin:tray|set_visible", tray + R"("visible": false})", ok("null")},
      {"plugin:tray|set_show_menu_on_left_click", tray + R"("onLeft": false})", ok("null")},
      {"plugin:tray|set_icon_as_template", tray + R"("asTemplate": true})", ok("null")},
      {"plugin:tray|set_temp_dir_path", tray + R"("path": )" + json_path(p.app_data) + "}", ok("null")},
      {"plugin:tray|set_temp_dir_path", tray + R"("path": "/etc"})", err("forbidden path: /etc")},
      {"plugin:tray|set_menu", tray + R"("menu": [99, "Menu"]})", err("resource id 99 is invalid")},
      {"plugin:tray|set_menu", tray + R"("menu": null})", ok("null")},
      {"plugin:tray|set_icon", tray + R"("icon": [1, 2, 3]})", err("the bytes are not a PNG or ICO image")},
      {"plugin:tray|set_visible", R"({"rid": 3})", err("command plugin:tray|set_visible missing required key visible")},
  };
  for (const auto& [key, args, reply] : cases) EXPECT_EQ(p.call(key, args), reply) << key << " " << args;
  expected.menu.reset();
  expected.tooltip.reset();
  expected.title = "2 new";
  expected.visible = false;
  expected.menu_on_left_click = false;
  expected.temp_dir = p.app_data;
  EXPECT_EQ(p.menus->tray_icon("notes"), expected);

  EXPECT_EQ(p.call("plugin:tray|remove_by_id", R"({"id": "notes"})"), ok("null"));
  EXPECT_EQ(p.call("plugin:tray|remove_by_id", R"({"id": "notes"})"), err("no tray icon has the id notes"));
  EXPECT_EQ(p.call("plugin:tray|set_title", tray + R"("title": "x"})"), err("no tray icon has the id notes"));
  // Closing its number removes a tray icon too.
  ASSERT_EQ(p.call("plugin:tray|new", R"({"options": {"id": "brief"}})", "review_overlay"), ok(R"([4,"brief"])"));
  EXPECT_EQ(p.menus->tray_ids(), std::vector<std::string>{"brief"});
  EXPECT_EQ(p.call("plugin:resources|close", R"({"rid": 4})"), ok("null"));
  EXPECT_EQ(p.menus->tray_ids(), std::vector<std::string>{});
}

TEST(PluginCommands, ImagesAreCheckedBeforeTheyAreKept) {
  PluginPages p;
  const std::string png = "\x89PNG\r\n\x1a\n-icon";
  p.menus->add_image(png, platform::TrayImage{{}, 1, 1, {9, 8, 7, 6}});
  std::string png_json = "[";
  for (unsigned char c : png) png_json += std::to_string(c) + ",";
  png_json.back() = ']';
  murmex::test_support::write_file(p.resources / "icon.png", png);
  murmex::test_support::write_file(p.dir / "outside.png", png);

  const std::tuple<std::string, std::string, ReplyBody> cases[] = {
      {"plugin:image|new", R"({"rgba": [1,2,3,4,5,6,7,8], "width": 2, "height": 1})", ok("1")},
      {"plugin:image|size", R"({"rid": 1})", ok(R"({"height":1,"width":2})")},
      {"plugin:image|rgba", R"({"rid": 1})", ok("[1,2,3,4,5,6,7,8]")},
      {"plugin:image|new", R"({"rgba": [1,2,3,4,5,6,7], "width": 2, "height": 1})",
       err("2x1 pixels take 8 RGBA bytes, not 7")},
      {"plugin:image|new", R"({"rgba": [1,2,3,256], "width": 1, "height": 1})",
       err("invalid args `rgba` for command `plugin:image|new`: expected bytes")},
      {"plugin:image|new", R"({"rgba": "AQIDBA==", "width": 1, "height": 1})",
       err("invalid args `rgba` for command `plugin:image|new`: expected bytes")},
      {"plugin:image|new", R"({"rgba": [], "width": 0, "height": 1})",
       err("an image is 1 to 2048 pixels wide and high, not 0x1")},
      // Sides whose product overflows are refused before any multiplication.
      {"plugin:image|new", R"({"rgba": [], "width": 4294967296, "height": 4294967296})",
       err("an image is 1 to 2048 pixels wide and high, not 4294967296x4294967296")},
      {"plugin:image|new", R"({"rgba": [], "width": -1, "height": 1})",
       err("invalid args `width` for command `plugin:image|new`: expected a non-negative integer")},
      {"plugin:image|from_bytes", R"({"bytes": )" + png_json + "}", ok("2")},
      {"plugin:image|rgba", R"({"rid": 2})", ok("[9,8,7,6]")},
      {"plugin:image|from_bytes", R"({"bytes": [0, 0, 1, 0]})", err("the bytes are not a PNG or ICO image")},
      {"plugin:image|from_path", R"({"path": )" + json_path(p.resources / "icon.png") + "}", ok("3")},
      {"plugin:image|from_path", R"({"path": )" + json_path(p.dir / "outside.png") + "}",
       err("forbidden path: " + utf8_path(p.dir / "outside.png"))},
      {"plugin:image|from_path", R"({"path": "icon.png"})", err("forbidden path: icon.png")},
      {"plugin:image|size", R"({"rid": 99})", err("resource id 99 is invalid")},
  };
  for (const auto& [key, args, reply] : cases) EXPECT_EQ(p.call(key, args), reply) << key << " " << args;
}

}  // namespace
}  // namespace murmex::plugins
