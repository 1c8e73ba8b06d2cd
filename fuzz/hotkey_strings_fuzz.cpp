// Key strings come from the settings file and from the pages: every reader of
// them must take any bytes, and what the hotkey parser accepts must display
// as a text that reads back to the same hotkey.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/global_shortcuts.h"
#include "shortcuts/bound_hotkeys.h"
#include "shortcuts/hotkeys/hotkey.h"
#include "shortcuts/shell_shortcuts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace murmex;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto hotkey = shortcuts::hotkeys::parse_hotkey(text); hotkey.ok()) {
    auto again = shortcuts::hotkeys::parse_hotkey(shortcuts::hotkeys::hotkey_display(*hotkey));
    if (!again.ok() || !(*again == *hotkey)) std::abort();
  }
  if (auto shell = platform::parse_shell_hotkey(text); shell.ok()) {
    auto again = platform::parse_shell_hotkey(platform::render_shell_hotkey(*shell));
    if (!again.ok() || !(*again == *shell)) std::abort();
  }
  (void)shortcuts::parse_bound_hotkey(text);
  (void)shortcuts::validate_global_shortcut(text);
  return 0;
}
