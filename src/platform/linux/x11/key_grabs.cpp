#include "platform/linux/x11/key_grabs.h"

#include <algorithm>

#include "platform/global_shortcuts.h"
#include "platform/linux/x11/x11_headers.h"

namespace murmex::platform::x11 {
namespace {

// Which modifier bit of the server's eight holds a key; 0 when none does.
unsigned modifier_mask_of(Display* display, XModifierKeymap* map, KeySym keysym) {
  const KeyCode code = XKeysymToKeycode(display, keysym);
  if (code == 0) return 0;
  for (int mod = 0; mod < 8; ++mod) {
    for (int i = 0; i < map->max_keypermod; ++i) {
      if (map->modifiermap[mod * map->max_keypermod + i] == code) return 1u << mod;
    }
  }
  return 0;
}

}  // namespace

KeyGrabs::Masks KeyGrabs::read_masks(Display* display) {
  Masks masks{Mod1Mask, Mod4Mask, Mod2Mask};
  XModifierKeymap* map = XGetModifierMapping(display);
  if (!map) return masks;
  if (unsigned m = modifier_mask_of(display, map, XK_Alt_L)) masks.alt = m;
  if (unsigned m = modifier_mask_of(display, map, XK_Super_L)) masks.super = m;
  if (unsigned m = modifier_mask_of(display, map, XK_Num_Lock)) masks.num_lock = m;
  XFreeModifiermap(map);
  return masks;
}

KeyGrabs::KeyGrabs(X11Display& display) : display_(display), masks_(read_masks(display.get())) {}

KeyGrabs::~KeyGrabs() {
  end_holds();
  clear();
}

unsigned KeyGrabs::server_modifiers(std::uint8_t modifiers) const {
  unsigned out = 0;
  if (modifiers & kShortcutShift) out |= ShiftMask;
  if (modifiers & kShortcutControl) out |= ControlMask;
  if (modifiers & kShortcutAlt) out |= masks_.alt;
  if (modifiers & kShortcutSuper) out |= masks_.super;
  return out;
}

std::vector<unsigned> KeyGrabs::lock_variants() const {
  return {0u, LockMask, masks_.num_lock, LockMask | masks_.num_lock};
}

std::optional<GrabRefusal> KeyGrabs::grab(const Grab& g) {
  Display* d = display_.get();
  for (unsigned variant : lock_variants()) {
    XGrabKey(d, static_cast<int>(g.keycode), g.modifiers | variant, display_.root(), False, GrabModeAsync,
             GrabModeAsync);
  }
  if (auto error = display_.sync_and_take_error()) {
    ungrab(g);
    if (*error == BadAccess) return GrabRefusal{GrabRefusal::Kind::Taken};
    return GrabRefusal{GrabRefusal::Kind::Refused, *error};
  }
  return std::nullopt;
}

void KeyGrabs::ungrab(const Grab& g) {
  if (g.keycode == 0) return;
  const bool shared = std::any_of(grabs_.begin(), grabs_.end(), [&](const Grab& other) {
    return &other != &g && other.keycode == g.keycode && other.modifiers == g.modifiers;
  });
  if (shared) return;
  for (unsigned variant : lock_variants()) {
    XUngrabKey(display_.get(), static_cast<int>(g.keycode), g.modifiers | variant, display_.root());
  }
  (void)display_.sync_and_take_error();
}

const KeyGrabs::Grab* KeyGrabs::find(const KeyCombination& combination) const {
  for (const auto& g : grabs_) {
    if (g.combination == combination) return &g;
  }
  return nullptr;
}

std::optional<GrabRefusal> KeyGrabs::add(const KeyCombination& combination) {
  if (find(combination)) return std::nullopt;
  auto keysym = keysym_of_virtual_key(combination.virtual_key, combination.extended);
  if (!keysym) return GrabRefusal{GrabRefusal::Kind::NoKeySymbol};
  Grab g;
  g.combination = combination;
  g.keysym = *keysym;
  g.keycode = XKeysymToKeycode(display_.get(), *keysym);
  if (g.keycode == 0) return GrabRefusal{GrabRefusal::Kind::NoKeyCode};
  g.modifiers = server_modifiers(combination.modifiers);
  // A held key is the hold's until the hand lets go of it; end_hold keeps
  // the hold's grab for this combination's modifiers then.
  if (!held_.contains(g.keycode)) {
    if (auto refused = grab(g)) return refused;
  }
  grabs_.push_back(g);
  return std::nullopt;
}

bool KeyGrabs::remove(const KeyCombination& combination) {
  auto it = std::find_if(grabs_.begin(), grabs_.end(), [&](const Grab& g) { return g.combination == combination; });
  if (it == grabs_.end()) return false;
  const Grab gone = *it;
  grabs_.erase(it);
  ungrab(gone);
  return true;
}

void KeyGrabs::clear() {
  while (!grabs_.empty()) remove(grabs_.back().combination);
}

bool KeyGrabs::holds(const KeyCombination& combination) const { return find(combination) != nullptr; }

std::vector<KeyCombination> KeyGrabs::held() const {
  std::vector<KeyCombination> out;
  for (const auto& g : grabs_) out.push_back(g.combination);
  return out;
}

std::vector<KeyCombination> KeyGrabs::remap() {
  // Held keys go back to their combinations first, which then follow them.
  end_holds();
  masks_ = read_masks(display_.get());
  std::vector<KeyCombination> moved;
  for (auto& g : grabs_) {
    Grab next = g;
    next.keycode = XKeysymToKeycode(display_.get(), g.keysym);
    next.modifiers = server_modifiers(g.combination.modifiers);
    if (next.keycode == g.keycode && next.modifiers == g.modifiers) continue;
    ungrab(g);
    // A key no longer on the keyboard is grabbed again once a map brings it back.
    if (next.keycode != 0) (void)grab(next);
    g = next;
    moved.push_back(g.combination);
  }
  return moved;
}

std::optional<KeyCombination> KeyGrabs::match(unsigned keycode, unsigned state) const {
  const unsigned held = state & (ShiftMask | ControlMask | masks_.alt | masks_.super);
  for (const auto& g : grabs_) {
    if (g.keycode == keycode && g.modifiers == held) return g.combination;
  }
  return std::nullopt;
}

bool KeyGrabs::is_key_of(const KeyCombination& combination, unsigned keycode) const {
  const Grab* g = find(combination);
  return g && g->keycode != 0 && g->keycode == keycode;
}

bool KeyGrabs::uses_key(unsigned keycode) const {
  return keycode != 0 && std::any_of(grabs_.begin(), grabs_.end(), [&](const Grab& g) { return g.keycode == keycode; });
}

bool KeyGrabs::hold(unsigned keycode) {
  if (keycode == 0 || held_.contains(keycode)) return held_.contains(keycode);
  Display* d = display_.get();
  const int code = static_cast<int>(keycode);
  // Any modifiers replace the combinations' grabs of the key (one grab of
  // this connection's per press, never two that both match). The caller
  // still has the keyboard grabbed from the key's press, so a repeat in
  // between goes to this connection, not to the window.
  XUngrabKey(d, code, AnyModifier, display_.root());
  XGrabKey(d, code, AnyModifier, display_.root(), False, GrabModeAsync, GrabModeSync);
  if (!display_.sync_and_take_error()) {
    held_.insert(keycode);
    return true;
  }
  // Another client grabs the key with some modifiers: the key alone and
  // with each combination's modifiers, whatever the lock keys say, as far
  // as the server lets.
  std::set<unsigned> masks = {0};
  for (const auto& g : grabs_)
    if (g.keycode == keycode) masks.insert(g.modifiers);
  bool any = false;
  for (unsigned mask : masks) {
    for (unsigned variant : lock_variants()) {
      XGrabKey(d, code, mask | variant, display_.root(), False, GrabModeAsync, GrabModeSync);
      any = !display_.sync_and_take_error() || any;
    }
  }
  if (any) {
    held_.insert(keycode);
    return true;
  }
  // Not taken: the combinations keep the key.
  for (const auto& g : grabs_)
    if (g.keycode == keycode) (void)grab(g);
  return false;
}

void KeyGrabs::end_hold(unsigned keycode) {
  if (held_.erase(keycode) == 0) return;
  // The hold's grab is cut down to the combinations' modifiers, never taken
  // away and grabbed again: a press right after the release finds the
  // combination grabbed, and one with other modifiers (the program's own on
  // the key) none. What is left of it serves the combinations (in the
  // keyboard's synchronous mode) until the next hold replaces it.
  std::set<unsigned> kept;
  for (const auto& g : grabs_) {
    if (g.keycode != keycode) continue;
    for (unsigned variant : lock_variants()) kept.insert(g.modifiers | variant);
  }
  for (unsigned mask = 0; mask < 256; ++mask) {
    if (!kept.contains(mask)) XUngrabKey(display_.get(), static_cast<int>(keycode), mask, display_.root());
  }
  (void)display_.sync_and_take_error();
}

bool KeyGrabs::holding(unsigned keycode) const { return held_.contains(keycode); }

void KeyGrabs::end_holds() {
  while (!held_.empty()) end_hold(*held_.begin());
}

}  // namespace murmex::platform::x11
