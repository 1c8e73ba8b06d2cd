// Where every press and release of a bound hotkey ends, from either keyboard
// implementation: the two dictation bindings go to the transcription
// coordinator, every other binding to its row of the action table.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app_context/app_handle.h"

namespace murmex::shortcuts {

// One bound action. Immutable and shared; callable from any thread. An action
// with nothing to do on release has an empty stop().
class ShortcutAction {
 public:
  virtual ~ShortcutAction() = default;
  virtual void start(const AppHandle& app, std::string_view binding_id, std::string_view hotkey) = 0;
  virtual void stop(const AppHandle& app, std::string_view binding_id, std::string_view hotkey) = 0;
};

// The binding ids of the action table, in the order of its rows.
const std::vector<std::string>& action_binding_ids();

// Binding id (exact, case-sensitive) -> action. Filled once by whoever owns
// the actions and read-only afterwards; an id without a row is unknown.
class ActionTable {
 public:
  ActionTable() = default;
  // Only ids of action_binding_ids() are taken; the rest are dropped.
  explicit ActionTable(std::map<std::string, std::shared_ptr<ShortcutAction>, std::less<>> rows);
  std::shared_ptr<ShortcutAction> find(std::string_view binding_id) const;

 private:
  std::map<std::string, std::shared_ptr<ShortcutAction>, std::less<>> rows_;
};

// What the handler needs of the dictation flow, which owns the coordinator
// thread and the recording manager.
class DictationPort {
 public:
  virtual ~DictationPort() = default;
  // Queues a press or release of a dictation binding to the coordinator;
  // false when no coordinator is running (the headless start has none).
  virtual bool coordinator_send_input(std::string_view binding_id, std::string_view hotkey, bool is_pressed,
                                      bool push_to_talk) = 0;
  // True while the recorder records or is still stopping.
  virtual bool recording_in_progress() const = 0;
};

// The routing of one event; holds no state and applies no timing rule.
// `dictation` may be null (nothing of the dictation flow is running).
void route_shortcut_event(const AppHandle& app, DictationPort* dictation, const ActionTable& actions,
                          std::string_view binding_id, std::string_view hotkey, bool is_pressed);

}  // namespace murmex::shortcuts
