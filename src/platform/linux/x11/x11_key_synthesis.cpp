#include "platform/linux/x11/x11_key_synthesis.h"

#include <optional>
#include <set>
#include <thread>

#include "common/unicode.h"
#include "platform/linux/x11/x11_keys.h"
#include "platform/linux/x11/x11_headers.h"

namespace murmex::platform::x11 {
namespace {

// A client reads the keyboard map lazily, after the notice that it changed:
// an empty key code given a new symbol too soon after its last one could be
// read with the newer symbol for the earlier key. Codes are reused only
// after every free one was used in a text, and then after this pause.
constexpr auto kReusePause = std::chrono::milliseconds(30);

}  // namespace

// The server's core keyboard map, as read at the start of one text.
struct X11KeySynthesizer::Keymap {
  int min = 0;
  int max = 0;
  int per = 0;
  std::vector<KeySym> syms;

  KeySym at(int code, int level) const {
    if (level >= per) return NoSymbol;
    return syms[static_cast<std::size_t>((code - min) * per + level)];
  }
  // The key code and level (0 plain, 1 with Shift) of the first key of the
  // first group that carries `keysym`.
  std::optional<std::pair<int, int>> find(KeySym keysym) const {
    for (int code = min; code <= max; ++code) {
      KeySym plain = at(code, 0), shifted = at(code, 1);
      if (shifted == NoSymbol) {
        // The core rule: a lone letter stands for both of its cases.
        KeySym lower = NoSymbol, upper = NoSymbol;
        XConvertCase(plain, &lower, &upper);
        plain = lower;
        shifted = upper;
      }
      if (plain == keysym) return std::pair{code, 0};
      if (shifted == keysym) return std::pair{code, 1};
    }
    return std::nullopt;
  }
  bool empty(int code) const {
    for (int level = 0; level < per; ++level)
      if (at(code, level) != NoSymbol) return false;
    return true;
  }
};

Result<std::shared_ptr<X11KeySynthesizer>> X11KeySynthesizer::open(const std::string& display,
                                                                   std::shared_ptr<OwnInputLedger> ledger) {
  auto connection = X11Display::open(display);
  if (!connection) return std::move(connection).take_error();
  if (auto xtest = require_xtest((*connection)->get()); !xtest) return std::move(xtest).take_error();
  // Synthetic keys must not wait behind another client's grab of the server.
  XTestGrabControl((*connection)->get(), True);
  return std::shared_ptr<X11KeySynthesizer>(new X11KeySynthesizer(std::move(connection).value(), std::move(ledger)));
}

X11KeySynthesizer::~X11KeySynthesizer() {
  std::lock_guard lock(mutex_);
  clear_spares();
}

void X11KeySynthesizer::clear_spares() {
  if (spares_in_use_.empty()) return;
  Display* d = display_->get();
  int min = 0, max = 0, per = 0;
  XDisplayKeycodes(d, &min, &max);
  KeySym* current = XGetKeyboardMapping(d, static_cast<KeyCode>(min), 1, &per);
  if (current) XFree(current);
  std::vector<KeySym> none(static_cast<std::size_t>(std::max(per, 1)), NoSymbol);
  for (const auto& [code, sym] : spares_in_use_) XChangeKeyboardMapping(d, static_cast<int>(code), per, none.data(), 1);
  spares_in_use_.clear();
  (void)display_->sync_and_take_error();
}

// The server tells every client of each change of the keyboard map; this
// connection reads its map afresh per text, so the notices are only dropped
// (else they pile up unread).
void X11KeySynthesizer::drain_events() {
  XEvent event;
  while (display_->next_pending(event)) {
  }
}

Status X11KeySynthesizer::send(unsigned keycode, bool down, bool text) {
  ledger_->note(keycode, down, text);
  if (!XTestFakeKeyEvent(display_->get(), keycode, down ? True : False, CurrentTime)) {
    return make_error("the X server did not take the synthetic key");
  }
  return {};
}

Status X11KeySynthesizer::key_by_virtual_key(std::uint16_t virtual_key, bool down, bool up) {
  std::lock_guard lock(mutex_);
  drain_events();
  auto keysym = keysym_of_virtual_key(virtual_key);
  if (!keysym) return make_error("the virtual key {:#04x} has no key on this system", virtual_key);
  const KeyCode code = XKeysymToKeycode(display_->get(), *keysym);
  if (code == 0) return make_error("no key of this keyboard has the virtual key {:#04x}", virtual_key);
  if (down) {
    if (auto sent = send(code, true); !sent) return sent;
  }
  if (up) {
    if (auto sent = send(code, false); !sent) return sent;
  }
  if (auto error = display_->sync_and_take_error()) return make_error("the X server refused the synthetic key (error {})", *error);
  return {};
}

Status X11KeySynthesizer::press(std::uint16_t virtual_key) { return key_by_virtual_key(virtual_key, true, false); }
Status X11KeySynthesizer::release(std::uint16_t virtual_key) { return key_by_virtual_key(virtual_key, false, true); }
Status X11KeySynthesizer::click(std::uint16_t virtual_key) { return key_by_virtual_key(virtual_key, true, true); }

Status X11KeySynthesizer::type_text(std::string_view utf8) {
  if (utf8.empty()) return {};
  std::lock_guard lock(mutex_);
  drain_events();
  Display* d = display_->get();
  Keymap map;
  XDisplayKeycodes(d, &map.min, &map.max);
  KeySym* syms = XGetKeyboardMapping(d, static_cast<KeyCode>(map.min), map.max - map.min + 1, &map.per);
  if (!syms) return make_error("cannot read the keyboard map");
  map.syms.assign(syms, syms + static_cast<std::ptrdiff_t>(map.max - map.min + 1) * map.per);
  XFree(syms);

  std::vector<int> spares;
  for (int code = map.min; code <= map.max; ++code) {
    if (map.empty(code) || spares_in_use_.contains(static_cast<unsigned>(code))) spares.push_back(code);
  }
  const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);

  // Caps Lock would turn the letters' case: it is switched off for the text
  // and back on after it.
  XkbStateRec state{};
  const bool caps = XkbGetState(d, XkbUseCoreKbd, &state) == Success && (state.locked_mods & LockMask) != 0;
  const KeyCode caps_key = XKeysymToKeycode(d, XK_Caps_Lock);
  auto toggle_caps = [&]() -> Status {
    if (!caps || caps_key == 0) return {};
    if (auto sent = send(caps_key, true, true); !sent) return sent;
    return send(caps_key, false, true);
  };
  if (auto toggled = toggle_caps(); !toggled) return toggled;

  std::set<int> used_in_text;
  Status outcome;
  std::size_t pos = 0;
  while (pos < utf8.size() && outcome) {
    char32_t c = unicode::next_code_point(utf8, pos);
    if (c == U'\r' && pos < utf8.size() && utf8[pos] == '\n') continue;  // the LF that follows types the break
    const KeySym keysym = keysym_of_character(c);
    int code = 0, level = 0;
    if (auto found = map.find(keysym)) {
      std::tie(code, level) = *found;
      if (spares_in_use_.contains(static_cast<unsigned>(code))) used_in_text.insert(code);
    } else {
      if (spares.empty()) {
        outcome = make_error("the keyboard has no free key code to type U+{:04X}", static_cast<std::uint32_t>(c));
        break;
      }
      int pick = 0;
      for (int spare : spares) {
        if (!used_in_text.contains(spare)) {
          pick = spare;
          break;
        }
      }
      if (pick == 0) {
        XSync(d, False);
        std::this_thread::sleep_for(kReusePause);
        used_in_text.clear();
        pick = spares.front();
      }
      std::vector<KeySym> entry(static_cast<std::size_t>(map.per), NoSymbol);
      entry[0] = keysym;
      if (map.per > 1) entry[1] = keysym;
      XChangeKeyboardMapping(d, pick, map.per, entry.data(), 1);
      // The new symbol is in place before the key that uses it.
      XSync(d, False);
      for (int level_index = 0; level_index < map.per; ++level_index) {
        map.syms[static_cast<std::size_t>((pick - map.min) * map.per + level_index)] = entry[static_cast<std::size_t>(level_index)];
      }
      spares_in_use_[static_cast<unsigned>(pick)] = keysym;
      used_in_text.insert(pick);
      code = pick;
    }
    if (level == 1 && shift != 0) outcome = send(shift, true, true);
    if (outcome) outcome = send(static_cast<unsigned>(code), true, true);
    if (outcome) outcome = send(static_cast<unsigned>(code), false, true);
    if (level == 1 && shift != 0 && outcome) outcome = send(shift, false, true);
  }
  if (auto toggled = toggle_caps(); outcome && !toggled) outcome = std::move(toggled);
  if (auto error = display_->sync_and_take_error(); outcome && error) {
    return make_error("the X server refused the synthetic keys (error {})", *error);
  }
  return outcome;
}

}  // namespace murmex::platform::x11
