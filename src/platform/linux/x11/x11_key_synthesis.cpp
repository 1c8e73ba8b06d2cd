#include "platform/linux/x11/x11_key_synthesis.h"

#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "common/unicode.h"
#include "platform/linux/x11/raw_events.h"
#include "platform/linux/x11/x11_keys.h"
#include "platform/linux/x11/x11_headers.h"

namespace murmex::platform::x11 {
namespace {

// A client reads the keyboard map lazily, after the notice that it changed:
// an empty key code given a new symbol too soon after its last one could be
// read with the newer symbol for the earlier key. Codes are reused only
// after every free one was used in a text, and then after this pause.
constexpr auto kReusePause = std::chrono::milliseconds(30);

// The key codes of the modifiers that change what a key means to an
// application: the Shift, Control and Mod1 to Mod5 rows of the server's
// modifier map (Alt, Super, AltGr and the like), less the lock keys, whose
// state is not held by a hand.
std::set<unsigned> modifier_keycodes(Display* d) {
  std::set<unsigned> codes;
  XModifierKeymap* map = XGetModifierMapping(d);
  if (!map) return codes;
  for (int row = 0; row < 8; ++row) {
    if (row == LockMapIndex) continue;
    for (int i = 0; i < map->max_keypermod; ++i) {
      const KeyCode code = map->modifiermap[row * map->max_keypermod + i];
      if (code == 0) continue;
      const KeySym sym = XkbKeycodeToKeysym(d, code, 0, 0);
      if (sym == XK_Num_Lock || sym == XK_Caps_Lock || sym == XK_Shift_Lock || sym == XK_Scroll_Lock) continue;
      codes.insert(code);
    }
  }
  XFreeModifiermap(map);
  return codes;
}

}  // namespace

// One letting-go of the user's modifiers, from the outermost
// with_modifiers_cleared's start to its end.
struct X11KeySynthesizer::Clearing {
  std::shared_ptr<OwnInputLedger::Cursor> own;  // our transitions since the start
  XtestDevices xtest;
  std::set<unsigned> modifiers;  // the modifier keys' codes
  std::set<unsigned> let_go;     // held by the user, up for the applications
  bool listening = false;        // raw events are answered (not those from before the start)
  bool giving_back = false;      // the presses that give them back are sent
};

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
  // first group that carries `keysym`, of those not down in `held` (the
  // server's key state, a bit per code).
  std::optional<std::pair<int, int>> find(KeySym keysym, const char (&held)[32]) const {
    for (int code = min; code <= max; ++code) {
      if ((held[code / 8] & (1 << (code % 8))) != 0) continue;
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
  int xi_opcode = 0;
  if (!require_xinput2((*connection)->get(), xi_opcode)) xi_opcode = 0;
  return std::shared_ptr<X11KeySynthesizer>(
      new X11KeySynthesizer(std::move(connection).value(), std::move(ledger), xi_opcode));
}

X11KeySynthesizer::X11KeySynthesizer(std::unique_ptr<X11Display> display, std::shared_ptr<OwnInputLedger> ledger,
                                     int xi_opcode)
    : display_(std::move(display)), ledger_(std::move(ledger)), xi_opcode_(xi_opcode) {}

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
// (else they pile up unread). Raw key events come only while modifiers are
// let go.
void X11KeySynthesizer::take_events() {
  XEvent event;
  while (display_->next_pending(event)) {
    auto raw = read_raw_transition(display_->get(), xi_opcode_, event);
    if (!raw || !clearing_ || !clearing_->listening) continue;
    if (raw->kind == RawTransition::Kind::KeyDown || raw->kind == RawTransition::Kind::KeyUp)
      heard(raw->detail, raw->kind == RawTransition::Kind::KeyDown, raw->source);
  }
}

// A key transition of the server's, in its order with ours.
void X11KeySynthesizer::heard(unsigned keycode, bool down, int source) {
  Clearing& c = *clearing_;
  if (c.xtest.is_xtest(display_->get(), source) && c.own->claim(keycode, down)) return;  // ours
  if (!c.modifiers.contains(keycode)) return;
  if (c.giving_back) {
    // Let go before our press reached the server, or just after it: the
    // key must not stay down on our account. After it, the server has the
    // key up already and this release changes nothing the user sees.
    if (!down && given_back_.erase(keycode) > 0) (void)send(keycode, false, OwnKey::HeldModifier);
    return;
  }
  if (!down) {
    c.let_go.erase(keycode);  // the user's hand is off it: nothing to give back
  } else if (!own_down_.contains(keycode)) {
    (void)let_go(keycode);  // pressed meanwhile: up again before the next key
  }
}

Status X11KeySynthesizer::let_go(unsigned keycode) {
  clearing_->let_go.insert(keycode);
  given_back_.erase(keycode);
  return send(keycode, false, OwnKey::HeldModifier);
}

Status X11KeySynthesizer::begin_clearing() {
  Display* d = display_->get();
  clearing_ = std::make_unique<Clearing>();
  clearing_->own = ledger_->subscribe();
  clearing_->modifiers = modifier_keycodes(d);
  if (xi_opcode_ != 0) {
    if (auto selected = select_raw_events(d, true, false); !selected) return selected;
  }
  // The reply comes after every event the server sent before it: those are
  // in the key state read here, and are dropped; what follows is new.
  char keys[32] = {};
  XQueryKeymap(d, keys);
  take_events();
  clearing_->listening = xi_opcode_ != 0;
  auto down = [&](unsigned code) { return (keys[code / 8] & (1 << (code % 8))) != 0; };
  Status outcome;
  for (unsigned code : clearing_->modifiers) {
    if (down(code) && !own_down_.contains(code)) {
      if (outcome) outcome = let_go(code);
    } else if (!down(code) && given_back_.erase(code) > 0) {
      // Given back earlier and let go by the user since, on another device:
      // our device still holds it, and would swallow our next press of it.
      if (outcome) outcome = send(code, false, OwnKey::HeldModifier);
    }
  }
  if (auto error = display_->sync_and_take_error(); outcome && error)
    return make_error("the X server refused to let go of the modifier keys (error {})", *error);
  return outcome;
}

Status X11KeySynthesizer::end_clearing() {
  Display* d = display_->get();
  Status outcome;
  if (clearing_->listening) {
    // The user's last moves before the giving back.
    XSync(d, False);
    take_events();
    clearing_->giving_back = true;
    for (unsigned code : clearing_->let_go) {
      given_back_.insert(code);
      if (outcome) outcome = send(code, true, OwnKey::HeldModifier);
    }
    // Everything up to our presses, in the server's order: a release of the
    // user's among it is answered by heard().
    XSync(d, False);
    take_events();
  }
  if (xi_opcode_ != 0) (void)select_raw_events(d, false, false);
  XSync(d, False);
  clearing_.reset();
  take_events();
  if (auto error = display_->sync_and_take_error(); outcome && error)
    return make_error("the X server refused to give back the modifier keys (error {})", *error);
  return outcome;
}

Status X11KeySynthesizer::with_modifiers_cleared(const std::function<Status()>& keys) {
  Status begun;
  {
    std::lock_guard lock(mutex_);
    if (clearing_depth_++ == 0) begun = begin_clearing();
  }
  // Given back also when `keys` throws.
  struct GiveBack {
    X11KeySynthesizer& keys;
    bool done = false;
    ~GiveBack() { (void)end(); }
    Status end() {
      if (std::exchange(done, true)) return {};
      std::lock_guard lock(keys.mutex_);
      if (--keys.clearing_depth_ == 0 && keys.clearing_) return keys.end_clearing();
      return {};
    }
  } give_back{*this};
  // With a modifier still down the keys would be the application's
  // shortcuts: better none at all.
  if (!begun) return begun;
  Status outcome = keys();
  Status ended = give_back.end();
  return outcome ? ended : outcome;
}

Status X11KeySynthesizer::send(unsigned keycode, bool down, OwnKey what) {
  ledger_->note(keycode, down, what);
  if (!XTestFakeKeyEvent(display_->get(), keycode, down ? True : False, CurrentTime)) {
    return make_error("the X server did not take the synthetic key");
  }
  return {};
}

Status X11KeySynthesizer::key_by_virtual_key(std::uint16_t virtual_key, bool down, bool up) {
  std::lock_guard lock(mutex_);
  take_events();
  auto keysym = keysym_of_virtual_key(virtual_key);
  if (!keysym) return make_error("the virtual key {:#04x} has no key on this system", virtual_key);
  const KeyCode code = XKeysymToKeycode(display_->get(), *keysym);
  if (code == 0) return make_error("no key of this keyboard has the virtual key {:#04x}", virtual_key);
  if (down) {
    // Our device may still hold a modifier given back to the user: a press
    // of it would be lost there.
    if (given_back_.erase(code) > 0) {
      if (auto sent = send(code, false, OwnKey::HeldModifier); !sent) return sent;
    }
    if (auto sent = send(code, true); !sent) return sent;
    own_down_.insert(code);
  }
  if (up) {
    if (auto sent = send(code, false); !sent) return sent;
    own_down_.erase(code);
  }
  if (auto error = display_->sync_and_take_error()) return make_error("the X server refused the synthetic key (error {})", *error);
  return {};
}

Status X11KeySynthesizer::press(std::uint16_t virtual_key) { return key_by_virtual_key(virtual_key, true, false); }
Status X11KeySynthesizer::release(std::uint16_t virtual_key) { return key_by_virtual_key(virtual_key, false, true); }
Status X11KeySynthesizer::click(std::uint16_t virtual_key) { return key_by_virtual_key(virtual_key, true, true); }

Status X11KeySynthesizer::type_text(std::string_view utf8) {
  if (utf8.empty()) return {};
  return with_modifiers_cleared([&] { return type_cleared(utf8); });
}

Status X11KeySynthesizer::type_cleared(std::string_view utf8) {
  std::lock_guard lock(mutex_);
  take_events();
  Display* d = display_->get();
  Keymap map;
  XDisplayKeycodes(d, &map.min, &map.max);
  KeySym* syms = XGetKeyboardMapping(d, static_cast<KeyCode>(map.min), map.max - map.min + 1, &map.per);
  if (!syms) return make_error("cannot read the keyboard map");
  map.syms.assign(syms, syms + static_cast<std::ptrdiff_t>(map.max - map.min + 1) * map.per);
  XFree(syms);

  // The highest free codes first: a look-up of a symbol by key code
  // (XKeysymToKeycode, as the grabs of hotkeys make) finds the lowest code
  // that carries it, so a spare given the Space of a held Ctrl+Space leaves
  // the hotkey's grab on the Space key.
  std::vector<int> spares;
  for (int code = map.max; code >= map.min; --code) {
    if (map.empty(code) || spares_in_use_.contains(static_cast<unsigned>(code))) spares.push_back(code);
  }
  const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
  // A key the user holds (the Space of a push-to-talk Ctrl+Space) would not
  // type again, and our release of it would let it go for every program:
  // its character goes on a free key code, as one no key carries.
  char held[32] = {};
  XQueryKeymap(d, held);

  // Caps Lock would turn the letters' case: it is switched off for the text
  // and back on after it.
  XkbStateRec state{};
  const bool caps = XkbGetState(d, XkbUseCoreKbd, &state) == Success && (state.locked_mods & LockMask) != 0;
  const KeyCode caps_key = XKeysymToKeycode(d, XK_Caps_Lock);
  auto toggle_caps = [&]() -> Status {
    if (!caps || caps_key == 0) return {};
    if (auto sent = send(caps_key, true, OwnKey::Text); !sent) return sent;
    return send(caps_key, false, OwnKey::Text);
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
    if (auto found = map.find(keysym, held)) {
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
    // A modifier the user pressed since the last character goes up first.
    take_events();
    if (level == 1 && shift != 0) outcome = send(shift, true, OwnKey::Text);
    if (outcome) outcome = send(static_cast<unsigned>(code), true, OwnKey::Text);
    if (outcome) outcome = send(static_cast<unsigned>(code), false, OwnKey::Text);
    if (level == 1 && shift != 0 && outcome) outcome = send(shift, false, OwnKey::Text);
  }
  if (auto toggled = toggle_caps(); outcome && !toggled) outcome = std::move(toggled);
  if (auto error = display_->sync_and_take_error(); outcome && error) {
    return make_error("the X server refused the synthetic keys (error {})", *error);
  }
  return outcome;
}

}  // namespace murmex::platform::x11
