// System-wide keyboard and mouse hooks on Windows: WH_KEYBOARD_LL and
// WH_MOUSE_LL, whose procedures the system calls on the installing thread
// while it pumps its messages, and which swallow a transition by not passing
// it on. The program's letting-go and giving-back of the modifiers the user
// holds (own_input.h) never reach the procedures; its other input does, as
// injected input.
#pragma once

#include "platform/input_hooks.h"

namespace murmex::platform::windows {

class WindowsInputHooks final : public InputHooks {
 public:
  std::unique_ptr<InputHookSession> open_session() override;
};

}  // namespace murmex::platform::windows
