#include "platform/linux/x11/x11_global_shortcuts.h"

#include <set>
#include <vector>

#include "platform/linux/x11/connection_thread.h"
#include "platform/linux/x11/key_grabs.h"
#include "platform/linux/x11/raw_events.h"
#include "platform/linux/x11/x11_display.h"
#include "platform/linux/x11/x11_keys.h"
#include "platform/linux/x11/x11_headers.h"

namespace murmex::platform::x11 {

struct X11GlobalShortcuts::Worker {
  struct Grab {
    ShellHotkey hotkey;
    KeyCombination combination;
    bool down = false;
    bool own = false;  // the press now held was one of ours
  };

  X11Display* display = nullptr;  // the connection's
  PostToMain post;
  std::shared_ptr<Callbacks> callbacks;
  std::shared_ptr<OwnInputLedger::Cursor> own_keys;
  int xi_opcode = 0;
  bool detectable_repeat = false;
  XtestDevices xtest;
  // Transitions the raw events showed to be ours, not yet seen as grab events.
  std::set<std::pair<KeyCode, bool>> own_pending;
  std::vector<Grab> grabs;  // worker thread only

  std::unique_ptr<ConnectionThread> connection;
  // On the connection's display, worker thread only; goes before it.
  std::unique_ptr<KeyGrabs> keys;

  Status add(const ShellHotkey& hotkey) {
    for (const auto& g : grabs) {
      if (g.hotkey == hotkey) return make_error("the shortcut {} is already registered", render_shell_hotkey(hotkey));
    }
    auto virtual_key = shell_key_virtual_key(hotkey.key);
    if (!virtual_key) return make_error("the key {} has no key code on this system", shell_key_name(hotkey.key));
    const bool extended = *virtual_key == 0x0D && shell_key_matches(hotkey.key, 0x0D, true);
    const KeyCombination combination{*virtual_key, extended, hotkey.modifiers};
    if (auto refused = keys->add(combination)) {
      switch (refused->kind) {
        case GrabRefusal::Kind::NoKeySymbol:
          return make_error("the key {} has no key symbol on this system", shell_key_name(hotkey.key));
        case GrabRefusal::Kind::NoKeyCode:
          return make_error("no key of this keyboard types {}", shell_key_name(hotkey.key));
        case GrabRefusal::Kind::Taken:
          return make_error("the shortcut {} is already taken by another program", render_shell_hotkey(hotkey));
        case GrabRefusal::Kind::Refused:
          return make_error("the X server refused the shortcut {} (error {})", render_shell_hotkey(hotkey),
                            refused->error);
      }
    }
    grabs.push_back(Grab{hotkey, combination});
    return {};
  }

  Status remove(const ShellHotkey& hotkey) {
    for (auto it = grabs.begin(); it != grabs.end(); ++it) {
      if (it->hotkey == hotkey) {
        keys->remove(it->combination);
        grabs.erase(it);
        return {};
      }
    }
    return make_error("the shortcut {} is not registered", render_shell_hotkey(hotkey));
  }

  // A new keyboard map (another layout, a key remapped) may move a hotkey's
  // key to another code or change which bit is Alt: grabs follow it, and a
  // press held on the old key is over.
  void remap() {
    for (const auto& moved : keys->remap()) {
      for (auto& g : grabs) {
        if (g.combination == moved) g.down = false;
      }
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

  // A combination's press takes the keyboard (the grab XGrabKey starts),
  // which would keep every key from the window with the focus until the
  // hotkey's key goes up: the program's own keys typed meanwhile among them.
  // The grab is ended at once, and the key is held (KeyGrabs::hold) until it
  // goes up, so its auto-repeat is still taken whatever modifiers are down
  // meanwhile. Each press the hold takes froze the keyboard and is answered
  // here: a repeat is taken; a press once the key went up (this connection's
  // events come in the server's order, raw ones too) is given to the window.
  void on_key(XKeyEvent& key, bool press) {
    const bool own = take_own(static_cast<KeyCode>(key.keycode), press);
    Display* d = display->get();
    if (press) {
      const auto pressed = keys->match(key.keycode, key.state);
      for (auto& g : grabs) {
        if (!pressed || g.combination != *pressed) continue;
        if (g.down) break;  // the keyboard's auto-repeat
        g.down = true;
        g.own = own;
        if (!own) deliver(g.hotkey, ShortcutState::Pressed);
        // Held before the grab ends: while the hold takes the key it has no
        // grab of its own for a moment, and a repeat then comes here.
        (void)keys->hold(key.keycode);
        XUngrabKeyboard(d, CurrentTime);
        return;
      }
      // A repeat is taken; a press with other modifiers than a combination's
      // that no hold took for a repeat is the window's.
      if (pressed || keys->holding(key.keycode)) {
        XUngrabKeyboard(d, CurrentTime);
      } else {
        XAllowEvents(d, ReplayKeyboard, key.time);
      }
      return;
    }
    // Without detectable auto-repeat the server sends a release before each
    // repeated press, both with the same time stamp.
    if (!detectable_repeat && XEventsQueued(d, QueuedAfterReading) > 0) {
      XEvent next;
      XPeekEvent(d, &next);
      if (next.type == KeyPress && next.xkey.keycode == key.keycode && next.xkey.time == key.time) {
        XNextEvent(d, &next);
        return;
      }
    }
    let_go(key.keycode);
  }

  // The release ends the press whatever modifiers are still held: seen as
  // the grab's event while the grab lasted, as a raw one once it ended.
  void let_go(unsigned keycode) {
    for (auto& g : grabs) {
      if (!g.down || !keys->is_key_of(g.combination, keycode)) continue;
      g.down = false;
      if (!g.own) deliver(g.hotkey, ShortcutState::Released);
    }
    keys->end_hold(keycode);
  }

  void on_event(XEvent& event) {
    if (auto raw = read_raw_transition(display->get(), xi_opcode, event)) {
      const bool down = raw->kind == RawTransition::Kind::KeyDown;
      const auto code = static_cast<KeyCode>(raw->detail);
      const bool ours = xtest.is_xtest(display->get(), raw->source) && own_keys->claim(raw->detail, down).has_value();
      if (ours) {
        own_pending.insert({code, down});
      } else {
        own_pending.erase({code, down});
      }
      // A held key goes up by the user's hand whatever the ledger says: the
      // program never types on a key the user holds.
      if (!down && (!ours || keys->holding(raw->detail))) let_go(raw->detail);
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
    keys->clear();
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
  worker->keys = std::make_unique<KeyGrabs>(*worker->display);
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
