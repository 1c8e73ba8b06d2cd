// Synthetic keyboard input on Windows through SendInput. Text goes as
// Unicode packets (VK_PACKET with the UTF-16 unit as its scan code), so the
// keyboard layout and its dead keys play no part; keys by virtual key carry
// their scan code and extended bit as a real keyboard's would. Everything
// sent carries the marks of own_input.h.
//
// The modifiers the user holds are let go with releases marked as such, and
// given back the same way. Which of them the user still holds at the end
// only a low-level keyboard hook can tell (the key state every application
// reads has them up since the release): one runs on a thread of its own from
// the first letting-go on, and hears every transition without the program's
// mark as the user's (a keyboard's or an on-screen keyboard's alike). After
// giving a modifier back it waits until the hook heard its own press, and
// lets go again of one the user released meanwhile, so none stays down.
#pragma once

#include <memory>
#include <mutex>
#include <set>

#include "platform/key_synthesis.h"

namespace murmex::platform::windows {

class HeldModifiers;

class WindowsKeySynthesizer final : public KeySynthesizer {
 public:
  WindowsKeySynthesizer();
  ~WindowsKeySynthesizer() override;

  Status type_text(std::string_view utf8) override;
  Status press(std::uint16_t virtual_key) override;
  Status release(std::uint16_t virtual_key) override;
  Status click(std::uint16_t virtual_key) override;
  // Without the hook (the system refused it) the modifiers let go are not
  // given back: nothing could tell whether the user still holds them.
  Status with_modifiers_cleared(const std::function<Status()>& keys) override;

 private:
  Status key(std::uint16_t virtual_key, bool down, bool up);
  // With mutex_ held: while modifiers are let go, lets go of one the user
  // pressed since, before the next key goes out.
  Status clear_new_modifiers();
  Status begin_clearing();
  Status end_clearing();

  std::mutex mutex_;
  std::shared_ptr<HeldModifiers> held_;
  int clearing_depth_ = 0;
  std::set<std::uint16_t> let_go_;    // held by the user, up for the applications
  std::set<std::uint16_t> own_down_;  // pressed by press() and not released yet
};

}  // namespace murmex::platform::windows
