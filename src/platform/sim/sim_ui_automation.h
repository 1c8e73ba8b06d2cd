// The accessibility tree of the simulated desktop: one focused text control
// (UTF-16 text and selection) that tests set up, with switches for a
// tree that cannot be reached, an element without the text patterns, failing
// calls with a status code, and calls that hang until the test lets them go.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/ui_automation.h"

namespace murmex::platform::sim {

class SimUiAutomation final : public UiAutomation {
 public:
  SimUiAutomation();
  Result<std::unique_ptr<UiaSession>> open_session(std::uint32_t call_timeout_ms) override;

  // ---- the focused control. Positions are UTF-16 units; the selection runs
  // from `anchor` to `caret` (equal: a bare caret).
  void set_text(std::string_view utf8, std::size_t anchor, std::size_t caret);
  void set_text16(std::u16string text, std::size_t anchor, std::size_t caret);
  std::u16string text() const;
  std::string text_utf8() const;
  std::pair<std::size_t, std::size_t> selection() const;  // (start, end)
  // The Delete key in the control: removes the selection, or the unit after the caret.
  void press_delete();

  // ---- what the tree offers
  void set_available(bool available);              // open_session fails while false
  void set_focused_element(bool present);          // GetFocusedElement gives none while false
  void set_text_pattern(bool offered);
  // Whether a bare caret shows in the selection as an empty range (most edit
  // controls) or not at all (then only the caret range of pattern 2 finds it).
  void set_caret_in_selection(bool shown);
  // The named call ("GetFocusedElement", "GetSelection", "GetCaretRange",
  // "DocumentRange", "MoveEndpointByRange", "GetText", "FindText", "Select")
  // fails with `status` from now on; 0 restores it.
  void fail_call(const std::string& name, UiaStatus status);

  // ---- hanging: while set, every call blocks until release_hung_calls().
  void hang_calls(bool hang);
  void release_hung_calls();
  // Waits (real time, a safety net) until `count` calls are blocked.
  bool wait_for_hung_calls(std::size_t count) const;

  // ---- what happened
  std::size_t calls(const std::string& name) const;
  std::uint32_t last_call_timeout_ms() const;
  // Sessions opened and not yet closed: one per client thread that uses the tree.
  std::size_t open_sessions() const;
  // Waits (real time, a safety net) until at most `count` sessions are open.
  bool wait_for_open_sessions(std::size_t count) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace murmex::platform::sim
