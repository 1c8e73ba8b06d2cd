// The simulated keyboard synthesis and the focused text field it types into.
// Every synthetic key goes into an input log with its virtual time, is echoed
// through the system-wide hooks as injected input, and is interpreted by the
// focused field like an ordinary edit control: UTF-16 text with caret and
// selection, Backspace/Delete, arrows, Home/End, Return, and Ctrl+A/C/V/X/Z,
// Shift+Insert and Ctrl+Shift+V against the simulated clipboard. The field
// reads the modifiers as the desktop holds them, the user's hand included,
// as a real application does: a character typed while Ctrl is down is the
// shortcut of its key, not the character.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/change_notice.h"
#include "common/clock.h"
#include "platform/key_synthesis.h"
#include "platform/window_focus.h"

namespace murmex::platform::sim {

class SimClipboard;
class SimInput;

// One edit control. Positions are UTF-16 units, like the system's own.
// Line breaks are held as line feeds: a carriage return typed or pasted
// becomes one, and a line feed right after it adds nothing (a CR LF pair is
// one break), so the control's text reads like the text the program inserted.
class SimTextField {
 public:
  explicit SimTextField(bool multiline = true) : multiline_(multiline) {}

  std::string text() const;  // UTF-8
  std::u16string text16() const;
  std::size_t anchor() const;
  std::size_t caret() const;
  // What Return did in a single-line field (a form's submit).
  int submits() const;

  // The user's (or UI Automation's) direct changes.
  void set_text(std::string_view utf8);           // caret at the end, undo history cleared
  void select(std::size_t anchor, std::size_t caret);  // clamped to the text

  // Called by the keyboard, one event at a time.
  struct Modifiers {
    bool control = false, shift = false, alt = false, win = false;
  };
  // A character typed with Ctrl, Alt or the Windows key down is the
  // shortcut of the key that carries it (Ctrl and "v" paste).
  void type_unit(char16_t unit, Modifiers modifiers, SimClipboard* clipboard);
  void type_unit(char16_t unit);  // no modifier held
  void key_down(std::uint16_t virtual_key, Modifiers modifiers, SimClipboard* clipboard);

  // The shortcuts the field was given: every key that went down while Ctrl,
  // Alt or the Windows key was held, as "ctrl+shift+V" (modifiers in the
  // order ctrl, alt, shift, win; letters and digits as themselves, other
  // keys as "Return", "Insert" or the virtual key's hex code "0x2E").
  std::vector<std::string> shortcuts() const;

  // Told after every change above (and every key, which may change nothing).
  ChangeNotice& changes() { return changes_; }

 private:
  void replace_selection(std::u16string_view with);  // with mutex_ held
  void remember_for_undo();                          // with mutex_ held
  void move_caret(std::size_t to, bool extend);      // with mutex_ held
  std::size_t line_start(std::size_t at) const;
  std::size_t line_end(std::size_t at) const;

  ChangeNotice changes_;
  mutable std::mutex mutex_;
  bool multiline_;
  std::u16string text_;
  std::size_t anchor_ = 0;
  std::size_t caret_ = 0;
  bool after_cr_ = false;
  bool typing_run_ = false;  // typed characters in a row undo as one step, as in an edit control
  int submits_ = 0;
  std::vector<std::string> shortcuts_;
  struct Snapshot {
    std::u16string text;
    std::size_t anchor, caret;
  };
  std::vector<Snapshot> undo_;
};

// One synthetic key event as the log holds it: a key transition by virtual
// key, or (virtual key 0) a character unit typed as text.
struct SyntheticKey {
  Clock::TimePoint at;
  std::uint16_t virtual_key = 0;
  bool down = false;
  char16_t unit = 0;
  bool operator==(const SyntheticKey&) const = default;
};

class SimKeyboard final : public KeySynthesizer {
 public:
  SimKeyboard(std::shared_ptr<Clock> clock, std::shared_ptr<SimClipboard> clipboard);

  Status type_text(std::string_view utf8) override;
  Status press(std::uint16_t virtual_key) override;
  Status release(std::uint16_t virtual_key) override;
  Status click(std::uint16_t virtual_key) override;
  // Lets go of the modifiers the desktop holds that are not this keyboard's
  // own (the user's, as the hooks' key state has them), logged as synthetic
  // releases and delivered to the application only; gives back those the
  // user's hand still holds at the end.
  Status with_modifiers_cleared(const std::function<Status()>& keys) override;

  // Where keys go: the field of the focused control of the window in front
  // (with set_window_focus), else the field attached for control 0.
  void attach_field(WindowHandle control, std::shared_ptr<SimTextField> field);
  void set_window_focus(std::shared_ptr<WindowFocus> focus);
  // Synthetic keys also pass the system-wide hooks, flagged as injected.
  void set_hooks(std::shared_ptr<SimInput> hooks);

  // A refused event: the call fails with the returned text and the event is
  // neither logged nor delivered. `call` is "type", "press", "release" or "click".
  using FailRule = std::function<std::optional<std::string>(std::string_view call, std::uint16_t virtual_key)>;
  void fail_when(FailRule rule);
  // Refuses the n-th call from now (1: the next one) with `message`.
  void fail_call(int n, std::string message);

  std::vector<SyntheticKey> log() const;
  void clear_log();
  // Virtual keys down now.
  std::set<std::uint16_t> held() const;

 private:
  Status check(std::string_view call, std::uint16_t virtual_key);
  void transition(std::uint16_t virtual_key, bool down);
  std::shared_ptr<SimTextField> target() const;
  // The modifiers the application takes the next key with: as it sees them
  // now, but inside with_modifiers_cleared first let go of each one held
  // that is not this keyboard's own, until none is (in the real world the
  // user's press can still come between; here the key goes first).
  SimTextField::Modifiers modifiers_for_key();
  void send_for_application(std::uint16_t virtual_key, bool down);

  std::shared_ptr<Clock> clock_;
  std::shared_ptr<SimClipboard> clipboard_;
  mutable std::mutex mutex_;
  std::map<WindowHandle, std::shared_ptr<SimTextField>> fields_;
  std::shared_ptr<WindowFocus> focus_;
  std::shared_ptr<SimInput> hooks_;
  FailRule fail_rule_;
  int fail_countdown_ = 0;
  std::string fail_message_;
  std::vector<SyntheticKey> log_;
  std::set<std::uint16_t> held_;  // by this keyboard
  int clearing_depth_ = 0;
  std::set<std::uint16_t> cleared_;  // the user's modifiers let go for the application
};

}  // namespace murmex::platform::sim
