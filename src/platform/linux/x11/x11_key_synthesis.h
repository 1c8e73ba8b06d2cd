// Synthetic keys on X11 through the server's XTEST extension. Keys pressed by
// virtual key go to the key of the keyboard that carries the symbol. Text is
// typed with the keys that carry its characters (Shift added for the second
// level); a character no key carries is put on a key code the keyboard leaves
// empty for the time it is typed (kept there for a later text, cleared when
// this object goes). Every transition is noted in the ledger first, so the
// program's own listeners know it for theirs.
#pragma once

#include <map>
#include <memory>
#include <mutex>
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

 private:
  X11KeySynthesizer(std::unique_ptr<X11Display> display, std::shared_ptr<OwnInputLedger> ledger)
      : display_(std::move(display)), ledger_(std::move(ledger)) {}
  struct Keymap;
  void drain_events();
  Status send(unsigned keycode, bool down, bool text = false);
  Status key_by_virtual_key(std::uint16_t virtual_key, bool down, bool up);
  void clear_spares();

  std::mutex mutex_;
  std::unique_ptr<X11Display> display_;
  std::shared_ptr<OwnInputLedger> ledger_;
  // Empty key codes given a symbol of ours, and which symbol each holds.
  std::map<unsigned, unsigned long> spares_in_use_;
};

}  // namespace murmex::platform::x11
