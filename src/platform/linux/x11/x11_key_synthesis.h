// Synthetic keys on X11 through the server's XTEST extension. Keys pressed by
// virtual key go to the key of the keyboard that carries the symbol. Text is
// typed with the keys that carry its characters (Shift added for the second
// level); a character no key carries, or whose key is held down, is put on a
// key code the keyboard leaves empty for the time it is typed (kept there for
// a later text, cleared when this object goes). Every transition is noted in the ledger first, so the
// program's own listeners know it for theirs.
//
// The modifiers the user holds are let go with XTEST releases of their keys:
// the server's keyboard (the master device every application reads) then has
// them up, whichever device holds them down. While keys are let go this
// connection reads the raw key events of the server, in its order, so it
// knows which of them the user lets go or presses meanwhile; when it gives
// them back, it looks again after its own presses and lets go at once of any
// the user released before them, so none is left down.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/key_synthesis.h"
#include "platform/linux/x11/own_input.h"
#include "platform/linux/x11/x11_display.h"

namespace murmex::platform::x11 {

class X11KeySynthesizer final : public KeySynthesizer {
 public:
  static Result<std::shared_ptr<X11KeySynthesizer>> open(const std::string& display,
                                                         std::shared_ptr<OwnInputLedger> ledger);
  ~X11KeySynthesizer() override;

  // A carriage return followed by a line feed is one line break (one Return):
  // a key press has no character of its own to tell them apart.
  Status type_text(std::string_view utf8) override;
  Status press(std::uint16_t virtual_key) override;
  Status release(std::uint16_t virtual_key) override;
  Status click(std::uint16_t virtual_key) override;
  // Without raw events (an XInput older than 2.1) the modifiers let go are
  // not given back: it cannot know whether the user still holds them.
  Status with_modifiers_cleared(const std::function<Status()>& keys) override;

 private:
  X11KeySynthesizer(std::unique_ptr<X11Display> display, std::shared_ptr<OwnInputLedger> ledger, int xi_opcode);
  struct Keymap;
  struct Clearing;
  // Takes the events waiting: notices of a new keyboard map, and while
  // modifiers are let go the raw key events, which it answers.
  void take_events();
  Status send(unsigned keycode, bool down, OwnKey what = OwnKey::Key);
  Status key_by_virtual_key(std::uint16_t virtual_key, bool down, bool up);
  Status type_cleared(std::string_view utf8);
  void clear_spares();
  // The letting-go of the outermost with_modifiers_cleared, with mutex_ held.
  Status begin_clearing();
  Status end_clearing();
  void heard(unsigned keycode, bool down, int source);
  Status let_go(unsigned keycode);

  std::mutex mutex_;
  std::unique_ptr<X11Display> display_;
  std::shared_ptr<OwnInputLedger> ledger_;
  int xi_opcode_ = 0;  // 0: no raw events
  // Empty key codes given a symbol of ours, and which symbol each holds.
  std::map<unsigned, unsigned long> spares_in_use_;
  // Pressed by virtual key and not released yet.
  std::set<unsigned> own_down_;
  // Modifier keys pressed again for the user: the server's XTEST device
  // holds them until a release of ours, even once the user's own keyboard
  // let go, and a later press of ours would be lost on it.
  std::set<unsigned> given_back_;
  int clearing_depth_ = 0;
  std::unique_ptr<Clearing> clearing_;
};

}  // namespace murmex::platform::x11
