#include "platform/sim/sim_keyboard.h"

#include <algorithm>
#include <utility>

#include "common/unicode.h"
#include "platform/sim/sim_clipboard.h"
#include "platform/sim/sim_input.h"

namespace murmex::platform::sim {
namespace {

constexpr std::uint16_t kPacket = 0xE7;  // the virtual key of a character typed as text

std::u16string to_utf16(std::string_view utf8) {
  std::u16string out;
  for (std::size_t pos = 0; pos < utf8.size();) {
    char32_t c = unicode::next_code_point(utf8, pos);
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string to_utf8(std::u16string_view units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    unicode::append_utf8(out, c);
  }
  return out;
}

// CR LF and lone CR become LF, as the control keeps its breaks.
std::u16string normalize_breaks(std::u16string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r') {
      out.push_back(u'\n');
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u < 0xE000; }
bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u < 0xDC00; }

bool is_modifier(std::uint16_t vk) {
  return vk == keys::kShift || vk == keys::kControl || vk == keys::kMenu || vk == keys::kLeftWin || vk == 0x5C ||
         (vk >= 0xA0 && vk <= 0xA5);
}

// The key of a US layout that carries a character typed as a shortcut; 0
// for none of those a shortcut is made of.
std::uint16_t shortcut_key_of_unit(char16_t unit) {
  if (unit >= u'a' && unit <= u'z') return static_cast<std::uint16_t>(unit - u'a' + 'A');
  if ((unit >= u'A' && unit <= u'Z') || (unit >= u'0' && unit <= u'9')) return static_cast<std::uint16_t>(unit);
  if (unit == u' ') return 0x20;
  if (unit == u'\r' || unit == u'\n') return keys::kReturn;
  if (unit == u'\t') return keys::kTab;
  return 0;
}

std::string shortcut_modifiers_prefix(SimTextField::Modifiers m) {
  std::string out;
  if (m.control) out += "ctrl+";
  if (m.alt) out += "alt+";
  if (m.shift) out += "shift+";
  if (m.win) out += "win+";
  return out;
}

std::string shortcut_key_name(std::uint16_t vk) {
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return std::string(1, static_cast<char>(vk));
  switch (vk) {
    case keys::kReturn: return "Return";
    case keys::kInsert: return "Insert";
    case keys::kTab: return "Tab";
    case 0x20: return "Space";
    default: break;
  }
  constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("0x") + kHex[(vk >> 4) & 0xF] + kHex[vk & 0xF];
}

// Tells a field's watchers once its lock is let go: declared before the
// lock, so it outlives it.
struct ToldOnExit {
  const ChangeNotice& notice;
  ~ToldOnExit() { notice.notify(); }
};

}  // namespace

// ---- SimTextField ------------------------------------------------------------

std::string SimTextField::text() const {
  std::lock_guard lock(mutex_);
  return to_utf8(text_);
}

std::u16string SimTextField::text16() const {
  std::lock_guard lock(mutex_);
  return text_;
}

std::size_t SimTextField::anchor() const {
  std::lock_guard lock(mutex_);
  return anchor_;
}

std::size_t SimTextField::caret() const {
  std::lock_guard lock(mutex_);
  return caret_;
}

int SimTextField::submits() const {
  std::lock_guard lock(mutex_);
  return submits_;
}

void SimTextField::set_text(std::string_view utf8) {
  const ToldOnExit told{changes_};
  std::lock_guard lock(mutex_);
  text_ = normalize_breaks(to_utf16(utf8));
  anchor_ = caret_ = text_.size();
  undo_.clear();
  after_cr_ = false;
  typing_run_ = false;
}

void SimTextField::select(std::size_t anchor, std::size_t caret) {
  const ToldOnExit told{changes_};
  std::lock_guard lock(mutex_);
  anchor_ = std::min(anchor, text_.size());
  caret_ = std::min(caret, text_.size());
  typing_run_ = false;
}

void SimTextField::remember_for_undo() { undo_.push_back(Snapshot{text_, anchor_, caret_}); }

void SimTextField::replace_selection(std::u16string_view with) {
  std::size_t from = std::min(anchor_, caret_);
  std::size_t to = std::max(anchor_, caret_);
  text_.replace(from, to - from, with);
  anchor_ = caret_ = from + with.size();
}

void SimTextField::move_caret(std::size_t to, bool extend) {
  caret_ = std::min(to, text_.size());
  if (!extend) anchor_ = caret_;
}

std::size_t SimTextField::line_start(std::size_t at) const {
  while (at > 0 && text_[at - 1] != u'\n') --at;
  return at;
}

std::size_t SimTextField::line_end(std::size_t at) const {
  while (at < text_.size() && text_[at] != u'\n') ++at;
  return at;
}

std::vector<std::string> SimTextField::shortcuts() const {
  std::lock_guard lock(mutex_);
  return shortcuts_;
}

void SimTextField::type_unit(char16_t unit) { type_unit(unit, Modifiers{}, nullptr); }

void SimTextField::type_unit(char16_t unit, Modifiers modifiers, SimClipboard* clipboard) {
  if (modifiers.control || modifiers.alt || modifiers.win) {
    if (const std::uint16_t vk = shortcut_key_of_unit(unit)) return key_down(vk, modifiers, clipboard);
    // A character of no shortcut key: the application takes it for a
    // shortcut it does not know and types nothing.
    const ToldOnExit told{changes_};
    std::lock_guard lock(mutex_);
    shortcuts_.push_back(shortcut_modifiers_prefix(modifiers) + to_utf8(std::u16string_view(&unit, 1)));
    after_cr_ = false;
    typing_run_ = false;
    return;
  }
  const ToldOnExit told{changes_};
  std::lock_guard lock(mutex_);
  bool skip = unit == u'\n' && after_cr_;
  after_cr_ = unit == u'\r';
  if (skip) return;
  if ((unit == u'\r' || unit == u'\n') && !multiline_) {
    ++submits_;
    return;
  }
  if (!typing_run_) remember_for_undo();
  typing_run_ = true;
  char16_t c = unit == u'\r' ? u'\n' : unit;
  replace_selection(std::u16string_view(&c, 1));
}

void SimTextField::key_down(std::uint16_t vk, Modifiers mods, SimClipboard* clipboard) {
  const ToldOnExit told{changes_};
  std::unique_lock lock(mutex_);
  after_cr_ = false;
  typing_run_ = false;
  if (mods.control || mods.alt || mods.win) shortcuts_.push_back(shortcut_modifiers_prefix(mods) + shortcut_key_name(vk));
  bool has_selection = anchor_ != caret_;
  std::size_t from = std::min(anchor_, caret_);
  std::size_t to = std::max(anchor_, caret_);
  auto step_left = [&](std::size_t at) {
    if (at == 0) return at;
    --at;
    if (at > 0 && is_low_surrogate(text_[at]) && is_high_surrogate(text_[at - 1])) --at;
    return at;
  };
  auto step_right = [&](std::size_t at) {
    if (at >= text_.size()) return at;
    ++at;
    if (at < text_.size() && is_low_surrogate(text_[at]) && is_high_surrogate(text_[at - 1])) ++at;
    return at;
  };
  auto paste = [&] {
    if (!clipboard) return;
    // The clipboard's owner may take its time; the control waits without
    // holding its own state locked.
    lock.unlock();
    auto text = clipboard->read_text();
    lock.lock();
    if (!text) return;
    remember_for_undo();
    replace_selection(normalize_breaks(to_utf16(*text)));
  };
  auto copy = [&] {
    if (clipboard && has_selection) (void)clipboard->write_text(to_utf8(text_.substr(from, to - from)));
  };

  if (mods.control && !mods.alt) {
    switch (vk) {
      case keys::letter('a'): anchor_ = 0; caret_ = text_.size(); return;
      case keys::letter('c'): case keys::kInsert: copy(); return;
      case keys::letter('x'):
        if (!has_selection) return;
        copy();
        remember_for_undo();
        replace_selection({});
        return;
      case keys::letter('v'): paste(); return;
      case keys::letter('z'):
        if (undo_.empty()) return;
        text_ = std::move(undo_.back().text);
        anchor_ = undo_.back().anchor;
        caret_ = undo_.back().caret;
        undo_.pop_back();
        return;
      case keys::kHome: move_caret(0, mods.shift); return;
      case keys::kEnd: move_caret(text_.size(), mods.shift); return;
      default: break;
    }
  }
  if (mods.alt || mods.win) return;
  switch (vk) {
    case keys::kInsert:
      if (mods.shift) paste();
      return;
    case keys::kBack:
      if (!has_selection && caret_ == 0) return;
      remember_for_undo();
      if (!has_selection) anchor_ = step_left(caret_);
      replace_selection({});
      return;
    case keys::kDelete:
      if (!has_selection && caret_ >= text_.size()) return;
      remember_for_undo();
      if (!has_selection) anchor_ = step_right(caret_);
      replace_selection({});
      return;
    case keys::kLeft:
      move_caret(has_selection && !mods.shift ? from : step_left(caret_), mods.shift);
      return;
    case keys::kRight:
      move_caret(has_selection && !mods.shift ? to : step_right(caret_), mods.shift);
      return;
    case keys::kHome: move_caret(line_start(caret_), mods.shift); return;
    case keys::kEnd: move_caret(line_end(caret_), mods.shift); return;
    case keys::kUp:
    case keys::kDown: {
      std::size_t start = line_start(caret_);
      std::size_t column = caret_ - start;
      std::size_t target_start;
      if (vk == keys::kUp) {
        if (start == 0) return move_caret(0, mods.shift);
        target_start = line_start(start - 1);
      } else {
        std::size_t end = line_end(caret_);
        if (end == text_.size()) return move_caret(end, mods.shift);
        target_start = end + 1;
      }
      move_caret(std::min(target_start + column, line_end(target_start)), mods.shift);
      return;
    }
    case keys::kReturn:
      if (!multiline_) {
        ++submits_;
        return;
      }
      remember_for_undo();
      replace_selection(u"\n");
      return;
    default: return;
  }
}

// ---- SimKeyboard ---------------------------------------------------------------

SimKeyboard::SimKeyboard(std::shared_ptr<Clock> clock, std::shared_ptr<SimClipboard> clipboard)
    : clock_(std::move(clock)), clipboard_(std::move(clipboard)) {}

void SimKeyboard::attach_field(WindowHandle control, std::shared_ptr<SimTextField> field) {
  std::lock_guard lock(mutex_);
  fields_[control] = std::move(field);
}

void SimKeyboard::set_window_focus(std::shared_ptr<WindowFocus> focus) {
  std::lock_guard lock(mutex_);
  focus_ = std::move(focus);
}

void SimKeyboard::set_hooks(std::shared_ptr<SimInput> hooks) {
  std::lock_guard lock(mutex_);
  hooks_ = std::move(hooks);
}

void SimKeyboard::fail_when(FailRule rule) {
  std::lock_guard lock(mutex_);
  fail_rule_ = std::move(rule);
}

void SimKeyboard::fail_call(int n, std::string message) {
  std::lock_guard lock(mutex_);
  fail_countdown_ = n;
  fail_message_ = std::move(message);
}

std::vector<SyntheticKey> SimKeyboard::log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

void SimKeyboard::clear_log() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

std::set<std::uint16_t> SimKeyboard::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

std::shared_ptr<SimTextField> SimKeyboard::target() const {
  std::shared_ptr<WindowFocus> focus;
  {
    std::lock_guard lock(mutex_);
    focus = focus_;
  }
  WindowHandle control = 0;
  if (focus) {
    WindowHandle window = focus->foreground_window();
    if (window == 0) return nullptr;
    control = focus->focused_control(window);
  }
  std::lock_guard lock(mutex_);
  auto it = fields_.find(control);
  return it == fields_.end() ? nullptr : it->second;
}

Status SimKeyboard::check(std::string_view call, std::uint16_t virtual_key) {
  std::lock_guard lock(mutex_);
  if (fail_countdown_ > 0 && --fail_countdown_ == 0) return Error{fail_message_};
  if (fail_rule_) {
    if (auto refused = fail_rule_(call, virtual_key)) return Error{*refused};
  }
  return {};
}

void SimKeyboard::send_for_application(std::uint16_t virtual_key, bool down) {
  std::shared_ptr<SimInput> hooks;
  {
    std::lock_guard lock(mutex_);
    log_.push_back(SyntheticKey{clock_->now(), virtual_key, down, 0});
    hooks = hooks_;
  }
  if (hooks) hooks->inject_for_application(KeyInput{virtual_key, 0, down, false, true});
}

SimTextField::Modifiers SimKeyboard::modifiers_for_key() {
  for (;;) {
    std::set<std::uint16_t> down;
    std::shared_ptr<SimInput> hooks;
    bool clearing = false;
    {
      std::lock_guard lock(mutex_);
      down = held_;
      hooks = hooks_;
      clearing = clearing_depth_ > 0;
    }
    std::vector<std::uint16_t> users;
    if (hooks) {
      for (std::uint16_t vk : hooks->keys_down()) {
        if (is_modifier(vk) && !down.contains(vk)) users.push_back(vk);
        down.insert(vk);
      }
    }
    if (!clearing || users.empty()) {
      auto any = [&](std::initializer_list<std::uint16_t> vks) {
        return std::any_of(vks.begin(), vks.end(), [&](auto vk) { return down.contains(vk); });
      };
      SimTextField::Modifiers mods;
      mods.control = any({keys::kControl, 0xA2, 0xA3});
      mods.shift = any({keys::kShift, 0xA0, 0xA1});
      mods.alt = any({keys::kMenu, 0xA4, 0xA5});
      mods.win = any({keys::kLeftWin, 0x5C});
      return mods;
    }
    // Let go, and looked at again: the user may press one meanwhile.
    for (std::uint16_t vk : users) {
      send_for_application(vk, false);
      std::lock_guard lock(mutex_);
      cleared_.insert(vk);
    }
  }
}

Status SimKeyboard::with_modifiers_cleared(const std::function<Status()>& keys) {
  {
    std::lock_guard lock(mutex_);
    ++clearing_depth_;
  }
  // Given back also when `keys` throws.
  struct GiveBack {
    SimKeyboard& keyboard;
    ~GiveBack() {
      std::set<std::uint16_t> cleared;
      std::shared_ptr<SimInput> hooks;
      {
        std::lock_guard lock(keyboard.mutex_);
        if (--keyboard.clearing_depth_ > 0) return;
        cleared.swap(keyboard.cleared_);
        hooks = keyboard.hooks_;
      }
      if (!hooks || cleared.empty()) return;
      for (std::uint16_t vk : cleared) {
        if (hooks->keys_held_by_user().contains(vk)) keyboard.send_for_application(vk, true);
      }
      // A key the user let go between the look and the press would stay
      // down for the application: looked at again once the press is in.
      const auto still_held = hooks->keys_held_by_user();
      for (std::uint16_t vk : cleared) {
        if (!still_held.contains(vk) && hooks->keys_down().contains(vk)) keyboard.send_for_application(vk, false);
      }
    }
  } give_back{*this};
  (void)modifiers_for_key();
  return keys();
}

void SimKeyboard::transition(std::uint16_t virtual_key, bool down) {
  // Read before the key goes out: the application takes it with the
  // modifiers down as it arrives.
  const bool interpreted = down && !is_modifier(virtual_key);
  const auto mods = interpreted ? modifiers_for_key() : SimTextField::Modifiers{};
  std::shared_ptr<SimInput> hooks;
  {
    std::lock_guard lock(mutex_);
    log_.push_back(SyntheticKey{clock_->now(), virtual_key, down, 0});
    if (down)
      held_.insert(virtual_key);
    else
      held_.erase(virtual_key);
    hooks = hooks_;
  }
  if (hooks) hooks->inject(KeyInput{virtual_key, 0, down, false, true});
  if (!interpreted) return;
  if (auto field = target()) field->key_down(virtual_key, mods, clipboard_.get());
}

Status SimKeyboard::type_text(std::string_view utf8) {
  if (auto ok = check("type", 0); !ok) return ok;
  return with_modifiers_cleared([&]() -> Status {
    auto field = target();
    std::shared_ptr<SimInput> hooks;
    {
      std::lock_guard lock(mutex_);
      hooks = hooks_;
    }
    for (char16_t unit : to_utf16(utf8)) {
      const auto mods = modifiers_for_key();
      {
        std::lock_guard lock(mutex_);
        auto now = clock_->now();
        log_.push_back(SyntheticKey{now, 0, true, unit});
        log_.push_back(SyntheticKey{now, 0, false, unit});
      }
      if (hooks) {
        hooks->inject(KeyInput{kPacket, unit, true, false, true});
        hooks->inject(KeyInput{kPacket, unit, false, false, true});
      }
      if (field) field->type_unit(unit, mods, clipboard_.get());
    }
    return {};
  });
}

Status SimKeyboard::press(std::uint16_t virtual_key) {
  if (auto ok = check("press", virtual_key); !ok) return ok;
  transition(virtual_key, true);
  return {};
}

Status SimKeyboard::release(std::uint16_t virtual_key) {
  if (auto ok = check("release", virtual_key); !ok) return ok;
  transition(virtual_key, false);
  return {};
}

Status SimKeyboard::click(std::uint16_t virtual_key) {
  if (auto ok = check("click", virtual_key); !ok) return ok;
  transition(virtual_key, true);
  transition(virtual_key, false);
  return {};
}

}  // namespace murmex::platform::sim
