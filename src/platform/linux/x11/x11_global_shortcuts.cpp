#include "platform/linux/x11/x11_global_shortcuts.h"

#include <set>
#include <vector>

#include "platform/linux/x11/connection_thread.h"
#include "platform/linux/x11/raw_events.h"
#include "platform/linux/x11/x11_display.h"
#include "platform/linux/x11/x11_keys.h"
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

struct Masks {
  unsigned alt = Mod1Mask;
  unsigned super = Mod4Mask;
  unsigned num_lock = Mod2Mask;
};

Masks read_masks(Display* display) {
  Masks masks;
  XModifierKeymap* map = XGetModifierMapping(display);
  if (!map) return masks;
  if (unsigned m = modifier_mask_of(display, map, XK_Alt_L)) masks.alt = m;
  if (unsigned m = modifier_mask_of(display, map, XK_Super_L)) masks.super = m;
  if (unsigned m = modifier_mask_of(display, map, XK_Num_Lock)) masks.num_lock = m;
  XFreeModifiermap(map);
  return masks;
}

}  // namespace

struct X11GlobalShortcuts::Worker {
  struct Grab {
    ShellHotkey hotkey;
    KeySym keysym = NoSymbol;
    KeyCode keycode = 0;
    unsigned modifiers = 0;  // the server's mask for the hotkey's modifiers
    bool down = false;
    bool own = false;  // the press now held was one of ours
  };

  X11Display* display = nullptr;  // the connection's
  PostToMain post;
  std::shared_ptr<Callbacks> callbacks;
  std::shared_ptr<OwnInputLedger::Cursor> own_keys;
  int xi_opcode = 0;
  bool detectable_repeat = false;
  Masks masks;
  XtestDevices xtest;
  // Transitions the raw events showed to be ours, not yet seen as grab events.
  std::set<std::pair<KeyCode, bool>> own_pending;
  std::vector<Grab> grabs;  // worker thread only

  std::unique_ptr<ConnectionThread> connection;

  unsigned server_modifiers(std::uint8_t modifiers) const {
    unsigned out = 0;
    if (modifiers & kShortcutShift) out |= ShiftMask;
    if (modifiers & kShortcutControl) out |= ControlMask;
    if (modifiers & kShortcutAlt) out |= masks.alt;
    if (modifiers & kShortcutSuper) out |= masks.super;
    return out;
  }

  std::vector<unsigned> lock_variants() const { return {0u, LockMask, masks.num_lock, LockMask | masks.num_lock}; }

  // Grabs every lock-key variant; all or none.
  Status grab(const Grab& g) {
    Display* d = display->get();
    for (unsigned variant : lock_variants()) {
      XGrabKey(d, g.keycode, g.modifiers | variant, display->root(), False, GrabModeAsync, GrabModeAsync);
    }
    if (auto error = display->sync_and_take_error()) {
      ungrab(g);
      if (*error == BadAccess) {
        return make_error("the shortcut {} is already taken by another program", render_shell_hotkey(g.hotkey));
      }
      return make_error("the X server refused the shortcut {} (error {})", render_shell_hotkey(g.hotkey), *error);
    }
    return {};
  }

  void ungrab(const Grab& g) {
    for (unsigned variant : lock_variants()) XUngrabKey(display->get(), g.keycode, g.modifiers | variant, display->root());
    (void)display->sync_and_take_error();
  }

  Status add(const ShellHotkey& hotkey) {
    for (const auto& g : grabs) {
      if (g.hotkey == hotkey) return make_error("the shortcut {} is already registered", render_shell_hotkey(hotkey));
    }
    auto virtual_key = shell_key_virtual_key(hotkey.key);
    if (!virtual_key) return make_error("the key {} has no key code on this system", shell_key_name(hotkey.key));
    const bool extended = *virtual_key == 0x0D && shell_key_matches(hotkey.key, 0x0D, true);
    auto keysym = keysym_of_virtual_key(*virtual_key, extended);
    if (!keysym) return make_error("the key {} has no key symbol on this system", shell_key_name(hotkey.key));
    Grab g;
    g.hotkey = hotkey;
    g.keysym = *keysym;
    g.keycode = XKeysymToKeycode(display->get(), *keysym);
    if (g.keycode == 0) return make_error("no key of this keyboard types {}", shell_key_name(hotkey.key));
    g.modifiers = server_modifiers(hotkey.modifiers);
    if (auto grabbed = grab(g); !grabbed) return grabbed;
    grabs.push_back(g);
    return {};
  }

  Status remove(const ShellHotkey& hotkey) {
    for (auto it = grabs.begin(); it != grabs.end(); ++it) {
      if (it->hotkey == hotkey) {
        ungrab(*it);
        grabs.erase(it);
        return {};
      }
    }
    return make_error("the shortcut {} is not registered", render_shell_hotkey(hotkey));
  }

  // A new keyboard map (another layout, a key remapped) may move a hotkey's
  // key to another code or change which bit is Alt: grabs follow it.
  void remap() {
    masks = read_masks(display->get());
    for (auto& g : grabs) {
      const KeyCode code = XKeysymToKeycode(display->get(), g.keysym);
      Grab next = g;
      next.keycode = code;
      next.modifiers = server_modifiers(g.hotkey.modifiers);
      if (next.keycode == g.keycode && next.modifiers == g.modifiers) continue;
      ungrab(g);
      next.down = false;
      if (code != 0) (void)grab(next);
      g = next;
    }
  }

  void deliver(const ShellHotkey& hotkey, ShortcutState state) {
    std::weak_ptr<Callbacks> weak = callbacks;
    (void)post([weak, hotkey, state] {
      auto book = weak.lock();
      if (!book) return;
      std::shared_ptr<Callback> callback;
      {
        std::lock_guard lock(book->mutex);
        auto found = book->by_id.find(hotkey.id);
        if (found == book->by_id.end()) return;
        callback = found->second;
      }
      (*callback)(hotkey, state);
    });
  }

  bool take_own(KeyCode code, bool down) { return own_pending.erase({code, down}) > 0; }

  void on_key(XKeyEvent& key, bool press) {
    const bool own = take_own(static_cast<KeyCode>(key.keycode), press);
    if (press) {
      const unsigned held = key.state & (ShiftMask | ControlMask | masks.alt | masks.super);
      for (auto& g : grabs) {
        if (g.keycode != key.keycode || g.modifiers != held) continue;
        if (g.down) return;  // the keyboard's auto-repeat
        g.down = true;
        g.own = own;
        if (!own) deliver(g.hotkey, ShortcutState::Pressed);
        return;
      }
      return;
    }
    // Without detectable auto-repeat the server sends a release before each
    // repeated press, both with the same time stamp.
    if (!detectable_repeat && XEventsQueued(display->get(), QueuedAfterReading) > 0) {
      XEvent next;
      XPeekEvent(display->get(), &next);
      if (next.type == KeyPress && next.xkey.keycode == key.keycode && next.xkey.time == key.time) {
        XNextEvent(display->get(), &next);
        return;
      }
    }
    // The release ends the press whatever modifiers are still held.
    for (auto& g : grabs) {
      if (g.keycode != key.keycode || !g.down) continue;
      g.down = false;
      if (!g.own) deliver(g.hotkey, ShortcutState::Released);
    }
  }

  void on_event(XEvent& event) {
    if (auto raw = read_raw_transition(display->get(), xi_opcode, event)) {
      const bool down = raw->kind == RawTransition::Kind::KeyDown;
      const auto code = static_cast<KeyCode>(raw->detail);
      if (xtest.is_xtest(display->get(), raw->source) && own_keys->claim(raw->detail, down).has_value()) {
        own_pending.insert({code, down});
      } else {
        own_pending.erase({code, down});
      }
      return;
    }
    switch (event.type) {
      case KeyPress: on_key(event.xkey, true); break;
      case KeyRelease: on_key(event.xkey, false); break;
      case MappingNotify:  // the connection has refreshed Xlib's map already
        if (event.xmapping.request != MappingPointer) remap();
        break;
      default: break;
    }
  }

  void release_all() {
    for (const auto& g : grabs) ungrab(g);
    grabs.clear();
  }
};

Result<std::shared_ptr<X11GlobalShortcuts>> X11GlobalShortcuts::start(const std::string& display_name,
                                                                      PostToMain post,
                                                                      std::shared_ptr<OwnInputLedger> ledger) {
  auto display = X11Display::open(display_name);
  if (!display) return std::move(display).take_error();
  auto worker = std::make_unique<Worker>();
  worker->display = display->get();
  Display* d = worker->display->get();
  if (auto xi = require_xinput2(d, worker->xi_opcode); !xi) return std::move(xi).take_error();
  if (auto selected = select_raw_events(d, true, false); !selected) return std::move(selected).take_error();
  Bool supported = False;
  worker->detectable_repeat = XkbSetDetectableAutoRepeat(d, True, &supported) && supported;
  worker->masks = read_masks(d);
  worker->post = std::move(post);
  worker->callbacks = std::make_shared<Callbacks>();
  worker->own_keys = ledger->subscribe();
  XSync(d, False);
  auto* w = worker.get();
  worker->connection = std::make_unique<ConnectionThread>(std::move(display).value(), [w](XEvent& e) { w->on_event(e); });
  if (auto started = worker->connection->start("murmex-x11-hotkeys"); !started) return std::move(started).take_error();
  return std::shared_ptr<X11GlobalShortcuts>(new X11GlobalShortcuts(std::move(worker)));
}

X11GlobalShortcuts::X11GlobalShortcuts(std::unique_ptr<Worker> worker)
    : callbacks_(worker->callbacks), worker_(std::move(worker)) {}

X11GlobalShortcuts::~X11GlobalShortcuts() {
  worker_->connection->stop([w = worker_.get()] { w->release_all(); });
}

bool X11GlobalShortcuts::is_registered(const ShellHotkey& hotkey) {
  std::lock_guard lock(callbacks_->mutex);
  return callbacks_->by_id.contains(hotkey.id);
}

// The callback is in place before the grab, so a press right after the grab
// finds it.
Status X11GlobalShortcuts::register_hotkey(const ShellHotkey& hotkey, Callback callback) {
  {
    std::lock_guard lock(callbacks_->mutex);
    if (callbacks_->by_id.contains(hotkey.id)) {
      return make_error("the shortcut {} is already registered", render_shell_hotkey(hotkey));
    }
    callbacks_->by_id[hotkey.id] = std::make_shared<Callback>(std::move(callback));
  }
  auto grabbed = worker_->connection->call<void>([this, hotkey]() -> Status { return worker_->add(hotkey); });
  if (!grabbed) {
    std::lock_guard lock(callbacks_->mutex);
    callbacks_->by_id.erase(hotkey.id);
  }
  return grabbed;
}

Status X11GlobalShortcuts::unregister_hotkey(const ShellHotkey& hotkey) {
  {
    std::lock_guard lock(callbacks_->mutex);
    callbacks_->by_id.erase(hotkey.id);
  }
  return worker_->connection->call<void>([this, hotkey]() -> Status { return worker_->remove(hotkey); });
}

}  // namespace murmex::platform::x11
