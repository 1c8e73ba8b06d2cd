#include "shortcuts/key_hook_shortcuts.h"

#include <fmt/format.h>

#include "common/json_text.h"
#include "common/log.h"
#include "common/unicode.h"
#include "platform/events.h"
#include "settings/settings_service.h"
#include "shortcuts/shell_shortcuts.h"
#include "shortcuts/shortcut_module.h"

namespace murmex::shortcuts {
namespace {

constexpr const char* kKeyHookLogTarget = "murmex_app_lib::shortcut::brisko_keys";
constexpr const char* kNotActive = "brisko-keys is not the active keyboard implementation";

// Ends the recording (of `session` only, when given): flags first, then the
// listener, whose end also ends the recording loop.
void end_recording(KeyHookShortcuts& state, std::optional<std::uint64_t> session) {
  std::shared_ptr<hotkeys::KeyboardListener> listener;
  {
    auto guard = state.recording_mutex.lock();
    if (session && *session != state.recording_session) return;
    state.recording_active.store(false);
    listener = std::move(state.recording_listener);
    state.recording_listener.reset();
    state.recording_binding_id.reset();
    if (state.recording_timer && state.clock) state.clock->cancel(*state.recording_timer);
    state.recording_timer.reset();
  }
  if (listener) listener->stop();
}

void append_modifier_piece(std::string& out, std::uint32_t bits, std::uint32_t left, std::uint32_t right,
                           std::string_view name) {
  const bool has_left = (bits & left) != 0;
  const bool has_right = (bits & right) != 0;
  if (!has_left && !has_right) return;
  if (!out.empty()) out += '+';
  out += name;
  if (has_left && !has_right) out += "_left";
  if (has_right && !has_left) out += "_right";
}

}  // namespace

KeyHookShortcuts::~KeyHookShortcuts() {
  end_recording(*this, std::nullopt);
  // The listener has stopped, so the loop ends; it holds nothing of this record.
  Task<void> loop;
  {
    auto guard = recording_mutex.lock();
    loop = std::move(recording_loop);
  }
  if (loop.valid()) (void)loop.wait();
  // Then the hotkey manager goes: its hooks, then its dispatcher (left to end by
  // itself when this runs on it).
}

Result<std::shared_ptr<KeyHookShortcuts>> KeyHookShortcuts::start(ShortcutModule& module) {
  const AppHandle& app = module.app();
  auto manager = hotkeys::HotkeyManager::create(*app.platform().input_hooks);
  if (!manager.ok()) {
    // Reported, never swallowed: the caller can fall back to global shortcuts.
    Error error = make_error("Failed to create HotkeyManager: {}", manager.error().display());
    LOG_ERROR(kKeyHookLogTarget, "{}", error.message);
    return error;
  }
  std::shared_ptr<KeyHookShortcuts> state(new KeyHookShortcuts());
  state->module_ = module.weak_from_this();
  state->clock = app.clock_ptr();
  state->manager_ = std::move(manager).value();
  LOG_INFO(kKeyHookLogTarget, "brisko-keys hotkey manager started");
  return state;
}

Status KeyHookShortcuts::register_binding(const settings::ShortcutBinding& binding) {
  auto hotkey = hotkeys::parse_hotkey(binding.current_binding);
  if (!hotkey.ok()) {
    return make_error("Failed to parse hotkey '{}': {}", binding.current_binding, hotkey.error().display());
  }
  auto handler = [module = module_, binding_id = binding.id,
                  text = binding.current_binding](const hotkeys::HotkeyEvent& event) {
    LOG_DEBUG(kKeyHookLogTarget, "brisko-keys event: binding={}, hotkey={}, state={}", binding_id, text,
              hotkeys::hotkey_state_name(event.state));
    if (auto owner = module.lock()) {
      owner->handle_shortcut_event(binding_id, text, event.state == hotkeys::HotkeyState::Pressed);
    }
  };
  auto guard = bindings_mutex_.lock();
  if (guard.poisoned()) return Error{"Failed to lock the binding table"};
  auto id = manager_->register_hotkey(*hotkey, std::move(handler));
  if (!id.ok()) return make_error("Failed to register hotkey: {}", id.error().display());
  binding_hotkeys_[binding.id].push_back(*id);
  LOG_DEBUG(kKeyHookLogTarget, "Registered brisko-keys shortcut: {} -> {}", binding.id, hotkeys::hotkey_debug(*hotkey));
  return {};
}

Status KeyHookShortcuts::unregister_binding(std::string_view binding_id) {
  std::vector<hotkeys::HotkeyId> ids;
  {
    auto guard = bindings_mutex_.lock();
    if (guard.poisoned()) return Error{"Failed to lock the binding table"};
    auto it = binding_hotkeys_.find(binding_id);
    if (it == binding_hotkeys_.end()) return {};
    ids = std::move(it->second);
    binding_hotkeys_.erase(it);
  }
  // Without the lock: a held hotkey's release may call its handler here, and
  // the handler may register again.
  Status status;
  for (const hotkeys::HotkeyId id : ids) {
    if (auto gone = manager_->unregister_hotkey(id); !gone.ok() && status.ok()) {
      status = make_error("Failed to unregister hotkey: {}", gone.error().display());
    }
  }
  if (status.ok()) LOG_DEBUG(kKeyHookLogTarget, "Unregistered brisko-keys shortcut: {}", binding_id);
  return status;
}

Status start_key_hook_shortcuts(ShortcutModule& module) {
  auto state = KeyHookShortcuts::start(module);
  if (!state.ok()) return std::move(state).take_error();
  module.adopt_key_hook(std::move(state).value());
  LOG_INFO(kKeyHookLogTarget, "brisko-keys started");
  return {};
}

Status initialize_key_hook_shortcuts(ShortcutModule& module) {
  const AppHandle& app = module.app();
  auto started = KeyHookShortcuts::start(module);
  if (!started.ok()) return std::move(started).take_error();
  std::shared_ptr<KeyHookShortcuts> state = std::move(started).value();
  const auto stored = settings::load_or_create_app_settings(app);
  for (const auto& fallback : settings::default_bindings()) {
    if (skipped_in_bulk_registration(fallback.id, stored.selection_review_enabled)) continue;
    auto it = stored.bindings.find(fallback.id);
    const settings::ShortcutBinding binding = it != stored.bindings.end() ? it->second : fallback;
    if (unicode::trim(binding.current_binding).empty()) continue;
    if (auto status = state->register_binding(binding); !status.ok()) {
      LOG_ERROR(kKeyHookLogTarget, "Failed to register brisko-keys shortcut {} during init: {}", binding.id,
                status.error());
    }
  }
  // A record already in force stays; this one's drop removes its hooks again.
  module.adopt_key_hook(std::move(state));
  LOG_INFO(kKeyHookLogTarget, "brisko-keys shortcuts initialized");
  return {};
}

constexpr json::FieldSpec kKeyRecordingFields[] = {
    json::field<&KeyRecordingEvent::modifiers>("modifiers"),
    json::field<&KeyRecordingEvent::key>("key"),
    json::field<&KeyRecordingEvent::is_key_down>("is_key_down"),
    json::field<&KeyRecordingEvent::hotkey_string>("hotkey_string"),
};
constexpr json::RecordSpec kKeyRecording{.name = "KeyRecordingEvent",
                                         .fields = kKeyRecordingFields,
                                         .doc = "One key transition while a hotkey is being recorded."};
const json::RecordSpec& json_fields(const KeyRecordingEvent*) { return kKeyRecording; }

KeyRecordingEvent key_recording_event(const hotkeys::KeyEvent& event) {
  using hotkeys::Modifiers;
  const std::uint32_t bits = event.modifiers.bits;
  KeyRecordingEvent out;
  out.is_key_down = event.is_key_down;
  for (const auto& [both, name] :
       std::initializer_list<std::pair<std::uint32_t, const char*>>{{Modifiers::CTRL, "ctrl"},
                                                                    {Modifiers::OPT, "alt"},
                                                                    {Modifiers::SHIFT, "shift"},
                                                                    {Modifiers::CMD, "super"},
                                                                    {Modifiers::FN, "fn"}}) {
    if ((bits & both) == both) out.modifiers.emplace_back(name);
  }
  std::string key_name;
  if (event.key) {
    key_name = unicode::to_lower(hotkeys::key_display(*event.key));
    out.key = key_name;
  }
  std::string combination;
  append_modifier_piece(combination, bits, Modifiers::CTRL_LEFT, Modifiers::CTRL_RIGHT, "ctrl");
  append_modifier_piece(combination, bits, Modifiers::OPT_LEFT, Modifiers::OPT_RIGHT, "alt");
  append_modifier_piece(combination, bits, Modifiers::SHIFT_LEFT, Modifiers::SHIFT_RIGHT, "shift");
  append_modifier_piece(combination, bits, Modifiers::CMD_LEFT, Modifiers::CMD_RIGHT, "super");
  if (event.key) {
    if (!combination.empty()) combination += '+';
    combination += key_name;
  }
  out.hotkey_string = std::move(combination);
  return out;
}

Status start_key_recording(ShortcutModule& module, std::string_view binding_id, std::string window_label) {
  const AppHandle& app = module.app();
  if (settings::get_settings(app).keyboard_implementation != settings::KeyboardImplementation::BriskoKeys) {
    return Error{kNotActive};
  }
  auto state = module.key_hook();
  if (!state) return Error{kKeyHookNotStarted};
  if (state->recording_active.load()) return Error{"Already recording"};
  auto listener = hotkeys::KeyboardListener::create(*app.platform().input_hooks);
  if (!listener.ok()) return make_error("Failed to create keyboard listener: {}", listener.error().display());

  std::uint64_t session;
  {
    auto guard = state->recording_mutex.lock();
    if (guard.poisoned()) {
      (*listener)->stop();
      return Error{"Failed to lock recording_listener"};
    }
    if (state->recording_active.load()) {
      (*listener)->stop();
      return Error{"Already recording"};
    }
    if (state->recording_listener) state->recording_listener->stop();
    state->recording_listener = *listener;
    state->recording_binding_id = std::string(binding_id);
    session = ++state->recording_session;
    state->recording_timer = app.clock().schedule(kKeyRecordingLimit, [weak = std::weak_ptr(state), session] {
      if (auto owner = weak.lock()) {
        LOG_INFO(kKeyHookLogTarget, "Key recording was not stopped within {}s; stopping it",
                 std::chrono::duration_cast<std::chrono::seconds>(kKeyRecordingLimit).count());
        end_recording(*owner, session);
      }
    });
    state->recording_active.store(true);
  }

  // Ends when the listener ends (stop, the time limit, or the record's drop).
  Task<void> loop = app.runtime().spawn_blocking(
      [listener = *listener, events = app.platform().events, label = std::move(window_label)] {
        while (auto event = listener->recv()) {
          if (auto sent = platform::emit_to(*events, label, key_recording_event(*event)); !sent.ok()) {
            LOG_ERROR(kKeyHookLogTarget, "Failed to emit key event: {}", sent.error());
          }
        }
        LOG_DEBUG(kKeyHookLogTarget, "Recording loop ended");
      });
  if (auto refused = loop.wait_for(Clock::Duration::zero()); refused && !refused->ok()) {
    end_recording(*state, session);
    return Error{refused->error()};
  }
  {
    auto guard = state->recording_mutex.lock();
    // A recording that began meanwhile keeps its own loop; this one ends with its listener.
    if (state->recording_session == session) state->recording_loop = std::move(loop);
  }
  LOG_DEBUG(kKeyHookLogTarget, "Started brisko-keys recording mode");
  return {};
}

Status stop_key_recording(ShortcutModule& module) {
  if (settings::get_settings(module.app()).keyboard_implementation != settings::KeyboardImplementation::BriskoKeys) {
    return Error{kNotActive};
  }
  auto state = module.key_hook();
  if (!state) return Error{kKeyHookNotStarted};
  if (state->recording_mutex.is_poisoned()) {
    state->recording_active.store(false);
    return Error{"Failed to lock recording_listener"};
  }
  end_recording(*state, std::nullopt);
  LOG_DEBUG(kKeyHookLogTarget, "Stopped brisko-keys recording mode");
  return {};
}

}  // namespace murmex::shortcuts
