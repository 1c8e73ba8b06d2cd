#include "platform/windows/windows_services.h"

#include <memory>
#include <string>
#include <utility>

#include "platform/windows/wasapi_audio.h"
#include "platform/windows/windows_clipboard.h"
#include "platform/windows/windows_input_hooks.h"
#include "platform/windows/windows_key_synthesis.h"
#include "platform/windows/windows_raw_input.h"
#include "platform/windows/windows_registry.h"
#include "platform/windows/windows_session_services.h"
#include "platform/windows/windows_ui_automation.h"
#include "platform/windows/windows_window_focus.h"

namespace murmex::platform::windows {

void add_session_services(Platform& platform, std::string_view identifier) {
  platform.registry = std::make_shared<WindowsRegistry>();
  platform.secrets = std::make_shared<DpapiSecrets>(std::string(identifier));
  platform.locale = std::make_shared<WindowsLocale>();
  // COM and the audio engine are reached only when a device is first asked
  // for, so a command line that records nothing never starts them.
  platform.audio = make_wasapi_audio_host();
}

Status add_desktop_input_services(Platform& platform, const DesktopLaunch& launch, std::string_view program_name,
                                  PostToMain post) {
  auto clipboard = WindowsClipboard::open();
  if (!clipboard) return std::move(clipboard).take_error();
  auto shortcuts = WindowsGlobalShortcuts::start(std::move(post));
  if (!shortcuts) return std::move(shortcuts).take_error();
  auto program = platform.process->executable_path();
  if (!program) return std::move(program).take_error();
  platform.clipboard = std::move(clipboard).value();
  platform.global_shortcuts = std::move(shortcuts).value();
  platform.key_synthesis = std::make_shared<WindowsKeySynthesizer>();
  platform.input_hooks = std::make_shared<WindowsInputHooks>();
  // These three need no thread of the desktop's: raw input and the
  // accessibility tree are read on threads of their users' own.
  platform.raw_input = std::make_shared<WindowsRawInput>();
  platform.window_focus = std::make_shared<WindowsWindowFocus>();
  platform.ui_automation = std::make_shared<WindowsUiAutomation>();
  platform.deep_links = std::make_shared<WindowsDeepLinks>(launch.schemes, launch.argv);
  platform.autostart = std::make_shared<WindowsAutostart>(std::string(program_name), *program);
  return {};
}

}  // namespace murmex::platform::windows
