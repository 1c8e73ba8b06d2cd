// A bundle without a service answers through the service's stand-in, so
// callers never meet a null member.
#include <gtest/gtest.h>

#include "platform/audio.h"
#include "platform/clipboard.h"
#include "platform/desktop_shell.h"
#include "platform/raw_input.h"
#include "platform/ui_automation.h"
#include "platform/events.h"
#include "platform/file_watcher.h"
#include "platform/update_installer.h"
#include "platform/global_shortcuts.h"
#include "platform/input_hooks.h"
#include "platform/platform.h"
#include "platform/process_launcher.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/message_dialog.h"
#include "platform/page_menus.h"
#include "platform/page_relay.h"
#include "platform/window_control.h"
#include "platform/window_focus.h"
#include "platform/window_host.h"

namespace murmex::platform {
namespace {

void expect_stand_ins(const Platform& p) {
  EXPECT_FALSE(p.paths->app_data_dir("com.murmex.app").ok());
  EXPECT_FALSE(p.paths->app_log_dir("com.murmex.app").ok());
  EXPECT_FALSE(p.paths->home_dir().ok());
  EXPECT_FALSE(p.process->executable_path().ok());
  EXPECT_EQ(p.environment->get("HOME"), std::nullopt);
  EXPECT_FALSE(p.locale->preferred_ui_languages().ok());
  EXPECT_FALSE(p.secrets->protect("sk-1").ok());
  EXPECT_FALSE(p.secrets->unprotect("x").ok());
  EXPECT_FALSE(p.audio->active_endpoints().ok());
  EXPECT_EQ(p.audio->default_endpoint(DataFlow::Capture), nullptr);
  EXPECT_FALSE(p.audio->set_default_output_mute(true).ok());
  EXPECT_TRUE(p.events->emit_all(PageEvents::kMicLevel, "[]").ok());  // no window to miss it
  auto value = p.registry->read_value(RegistryRoot::CurrentUser, "Software\\Murmex", "Value");
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, std::nullopt);
  EXPECT_FALSE(p.launcher->spawn_system_program("cmd", {"/C"}).ok());
  EXPECT_FALSE(p.resources->resolve_resource("models/silero_vad_v4.onnx").ok());
  // A hook that cannot be installed says so, so a caller can fall back.
  auto session = p.input_hooks->open_session();
  EXPECT_FALSE(session->install_keyboard_hook([](const KeyInput&) { return HookDecision::Pass; }).ok());
  EXPECT_FALSE(session->install_mouse_hook([](const MouseInput&) { return HookDecision::Pass; }).ok());
  EXPECT_EQ(session->pump(std::chrono::milliseconds(1)), InputHookSession::PumpOutcome::Quit);
  auto escape = parse_shell_hotkey("escape");
  ASSERT_TRUE(escape.ok());
  EXPECT_FALSE(p.global_shortcuts->register_hotkey(*escape, {}).ok());
  EXPECT_FALSE(p.global_shortcuts->is_registered(*escape));
  EXPECT_FALSE(p.windows->has_window("main"));
  EXPECT_FALSE(p.windows->set_window_position("main", {1, 2}).ok());
  EXPECT_EQ(p.windows->monitor_under_cursor(), std::nullopt);
  EXPECT_EQ(p.window_focus->foreground_window(), 0u);
  EXPECT_FALSE(p.window_focus->window_exists(1));
  EXPECT_EQ(p.window_focus->focused_control(1), 0u);
  EXPECT_FALSE(p.window_focus->bring_to_foreground(1));
  EXPECT_FALSE(p.clipboard->read_text().ok());
  EXPECT_FALSE(p.clipboard->write_text("x").ok());
  EXPECT_FALSE(p.ui_automation->open_session(1000).ok());
  EXPECT_FALSE(p.raw_input->open_raw_session().ok());
  EXPECT_FALSE(p.raw_input->post_quit(1).ok());
  WindowOptions main_window;
  main_window.label = "main";
  EXPECT_FALSE(p.windows->create_window(main_window).ok());
  EXPECT_EQ(p.windows->primary_monitor(), std::nullopt);
  EXPECT_EQ(p.windows->cursor_position(), std::nullopt);
  EXPECT_FALSE(p.tray->create_tray({}).ok());
  EXPECT_FALSE(p.tray->set_tray_visible(false).ok());
  EXPECT_FALSE(p.event_loop->post([] {}).ok());
  auto first = p.single_instance->claim({"murmex"}, {}, {});
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(*first);  // without the service every launch runs on its own
  EXPECT_FALSE(p.deep_links->register_scheme("murmex", "/opt/murmex").ok());
  EXPECT_FALSE(p.autostart->enable().ok());
  EXPECT_FALSE(p.window_control->window_state("main").ok());
  EXPECT_FALSE(p.window_control->minimize("main").ok());
  EXPECT_FALSE(p.message_dialog->confirm({}).ok());
  EXPECT_FALSE(p.page_menus->decode_image("\x89PNG").ok());
  EXPECT_FALSE(p.page_menus->put_tray_icon("page", {}, {}).ok());
  EXPECT_TRUE(p.page_relay->relay("open-section", EventTarget::all_windows(), "\"general\"").ok());  // no page to miss it
  EXPECT_FALSE(p.file_watcher->watch({"/tmp"}, false, [](const FileChange&) {}).ok());
  // A package reaches no installer; never a success that installed nothing.
  auto installed = p.update_installer->install({"0.9.4", "Murmex-0.9.4-setup.exe", "MZ", "passive"});
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error(), "installing updates is not supported on this platform");
  EXPECT_EQ(p.update_installer->target(), update_target());
}

TEST(PlatformBundle, EmptyBundleServesEveryInterfaceThroughStandIns) {
  expect_stand_ins(Platform{});
}

TEST(PlatformBundle, NullMembersAreFilledAndOthersKept) {
  Platform p;
  auto events = p.events;
  p = Platform{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, events, nullptr,
               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  fill_absent_services(p);
  EXPECT_EQ(p.events, events);
  expect_stand_ins(p);
}

}  // namespace
}  // namespace murmex::platform
