#include "shortcuts/brisko_keys.h"

#include <map>
#include <vector>

#include <fmt/format.h>

#include "common/json_text.h"
#include "common/log.h"
#include "common/unicode.h"
#include "platform/events.h"
#include "settings/settings_service.h"
#include "shortcuts/hotkeys/hotkey_manager.h"
#include "shortcuts/shell_shortcuts.h"
#include "shortcuts/shortcut_module.h"

namespace murmex::shortcuts {
namespace {

constexpr const char* kBriskoKeysLogTarget = "murmex_app_lib::shortcut::brisko_keys";
constexpr const char* kNotActive = "brisko-keys is not the active keyboard implementation";

// The manager thread: sole owner of the HotkeyManager and both tables.
void manager_loop(hotkeys::HotkeyManager& manager, Receiver<ManagerCommand>& commands,
                  const std::weak_ptr<ShortcutModule>& module) {
  // A binding may hold several hotkeys (the cancel key also with the
  // dictation hotkey's modifiers); its unregistration removes them all.
  std::map<std::string, std::vector<hotkeys::HotkeyId>> binding_hotkeys;
  std::map<hotkeys::HotkeyId, std::pair<std::string, std::string>> hotkey_bindings;

  auto drain = [&] {
    while (auto event = manager.try_recv()) {
      auto it = hotkey_bindings.find(event->id);
      if (it == hotkey_bindings.end()) continue;
      const auto& [binding_id, hotkey_string] = it->second;
      LOG_DEBUG(kBriskoKeysLogTarget, "brisko-keys event: binding={}, hotkey={}, state={}", binding_id, hotkey_string,
                hotkeys::hotkey_state_name(event->state));
      if (auto owner = module.lock()) {
        owner->handle_shortcut_event(binding_id, hotkey_string, event->state == hotkeys::HotkeyState::Pressed);
      }
    }
  };

  while (true) {
    drain();
    auto command = commands.recv();
    if (!command) {
      LOG_INFO(kBriskoKeysLogTarget, "Command channel disconnected, shutting down");
      break;
    }
    if (std::holds_alternative<brisko::Shutdown>(*command)) {
      LOG_INFO(kBriskoKeysLogTarget, "brisko-keys manager thread shutting down");
      break;
    }
    if (auto* reg = std::get_if<brisko::Register>(&*command)) {
      auto hotkey = hotkeys::parse_hotkey(reg->hotkey_string);
      if (!hotkey.ok()) {
        reg->reply.send(make_error("Failed to parse hotkey '{}': {}", reg->hotkey_string, hotkey.error().display()));
        continue;
      }
      auto id = manager.register_hotkey(*hotkey);
      if (!id.ok()) {
        reg->reply.send(make_error("Failed to register hotkey: {}", id.error().display()));
        continue;
      }
      binding_hotkeys[reg->binding_id].push_back(*id);
      hotkey_bindings[*id] = {reg->binding_id, reg->hotkey_string};
      LOG_DEBUG(kBriskoKeysLogTarget, "Registered brisko-keys shortcut: {} -> {}", reg->binding_id, hotkeys::hotkey_debug(*hotkey));
      reg->reply.send(Status{});
    } else if (auto* unreg = std::get_if<brisko::Unregister>(&*command)) {
      auto it = binding_hotkeys.find(unreg->binding_id);
      if (it == binding_hotkeys.end()) {
        unreg->reply.send(Status{});
        continue;
      }
      const std::vector<hotkeys::HotkeyId> ids = std::move(it->second);
      binding_hotkeys.erase(it);
      Status status;
      for (const hotkeys::HotkeyId id : ids) {
        if (auto gone = manager.unregister_hotkey(id); !gone.ok() && status.ok()) {
          status = make_error("Failed to unregister hotkey: {}", gone.error().display());
        }
        // A hotkey held while it goes away has its release queued now: hand
        // it to the handler while the id still names the binding.
        drain();
        hotkey_bindings.erase(id);
      }
      if (status.ok()) LOG_DEBUG(kBriskoKeysLogTarget, "Unregistered brisko-keys shortcut: {}", unreg->binding_id);
      unreg->reply.send(std::move(status));
    }
  }
  LOG_INFO(kBriskoKeysLogTarget, "brisko-keys manager thread stopped");
}

template <typename Request>
Status send_request(BriskoKeysState& state, Clock& clock, Request request, ReplyReceiver<Status> wait,
                    const char* send_failed, const char* receive_failed) {
  {
    auto guard = state.command_mutex.lock();
    if (guard.poisoned()) return Error{"Failed to lock command_sender"};
    if (!state.command_sender.send(std::move(request))) return Error{send_failed};
  }
  auto [reply, error] = wait.recv_timeout(clock, kBriskoReplyLimit);
  if (!reply) return Error{receive_failed};
  return std::move(*reply);
}

// Ends the recording (of `session` only, when given): flags first, then the
// listener, whose end also ends the recording loop.
void end_recording(BriskoKeysState& state, std::optional<std::uint64_t> session) {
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

BriskoKeysState::~BriskoKeysState() {
  end_recording(*this, std::nullopt);
  // The listener has stopped, so the loop ends; it holds nothing of this record.
  Task<void> loop;
  {
    auto guard = recording_mutex.lock();
    loop = std::move(recording_loop);
  }
  if (loop.valid()) (void)loop.wait();
  {
    // Sent even when a holder failed with the lock: the thread must end.
    auto guard = command_mutex.lock();
    command_sender.send(brisko::Shutdown{});
  }
  std::lock_guard lock(thread_mutex_);
  if (!manager_thread_.joinable()) return;
  if (manager_thread_.is_current()) {
    // The last owner went away inside a handler call on the manager thread:
    // it reads Shutdown next and ends by itself.
    manager_thread_.detach();
  } else {
    (void)manager_thread_.join();
  }
}

Result<std::shared_ptr<BriskoKeysState>> BriskoKeysState::start(ShortcutModule& module) {
  const AppHandle& app = module.app();
  auto [commands_tx, commands_rx] = channel<ManagerCommand>();
  auto [ready_tx, ready_rx] = oneshot<Status>();
  auto thread = spawn_named(
      "murmex-brisko-keys", [hooks = app.platform().input_hooks, wake = commands_tx, commands = std::move(commands_rx),
                             ready = std::move(ready_tx), module = module.weak_from_this()]() mutable {
        LOG_INFO(kBriskoKeysLogTarget, "brisko-keys manager thread started");
        auto manager = hotkeys::HotkeyManager::create(*hooks, [wake] { wake.send(brisko::EventsPending{}); });
        if (!manager.ok()) {
          ready.send(make_error("Failed to create HotkeyManager: {}", manager.error().display()));
          return;
        }
        ready.send(Status{});
        manager_loop(**manager, commands, module);
        // The channel closes before the hooks go, so once they are gone every
        // request fails at once instead of waiting for its reply.
        commands = Receiver<ManagerCommand>();
        manager->reset();
      });
  if (!thread.ok()) return Error{thread.error()};
  auto ready = ready_rx.recv();
  if (!ready || !ready->ok()) {
    (void)thread->join();
    // Reported, never swallowed: the caller can fall back to global shortcuts.
    Error error{ready ? ready->error() : "the brisko-keys manager thread ended before it started"};
    LOG_ERROR(kBriskoKeysLogTarget, "{}", error.message);
    return error;
  }

  auto state = std::make_shared<BriskoKeysState>();
  state->command_sender = std::move(commands_tx);
  state->clock = app.clock_ptr();
  state->manager_thread_ = std::move(thread).value();
  return state;
}

Status start_brisko_keys(ShortcutModule& module) {
  auto state = BriskoKeysState::start(module);
  if (!state.ok()) return std::move(state).take_error();
  module.adopt_brisko(std::move(state).value());
  LOG_INFO(kBriskoKeysLogTarget, "brisko-keys started");
  return {};
}

Status initialize_brisko_keys(ShortcutModule& module) {
  const AppHandle& app = module.app();
  auto started = BriskoKeysState::start(module);
  if (!started.ok()) return std::move(started).take_error();
  std::shared_ptr<BriskoKeysState> state = std::move(started).value();
  const auto stored = settings::load_or_create_app_settings(app);
  for (const auto& fallback : settings::default_bindings()) {
    if (skipped_in_bulk_registration(fallback.id, stored.selection_review_enabled)) continue;
    auto it = stored.bindings.find(fallback.id);
    const settings::ShortcutBinding binding = it != stored.bindings.end() ? it->second : fallback;
    if (unicode::trim(binding.current_binding).empty()) continue;
    if (auto status = brisko_keys_register(*state, app.clock(), binding); !status.ok()) {
      LOG_ERROR(kBriskoKeysLogTarget, "Failed to register brisko-keys shortcut {} during init: {}", binding.id, status.error());
    }
  }
  // A record already in force stays; this one's drop ends its thread again.
  module.adopt_brisko(std::move(state));
  LOG_INFO(kBriskoKeysLogTarget, "brisko-keys shortcuts initialized");
  return {};
}

Status brisko_keys_register(BriskoKeysState& state, Clock& clock, const settings::ShortcutBinding& binding) {
  auto [reply, wait] = oneshot<Status>();
  return send_request(state, clock, ManagerCommand(brisko::Register{std::move(reply), binding.id, binding.current_binding}),
                      std::move(wait), "Failed to send register command", "Failed to receive register response");
}

Status brisko_keys_unregister(BriskoKeysState& state, Clock& clock, std::string_view binding_id) {
  auto [reply, wait] = oneshot<Status>();
  return send_request(state, clock, ManagerCommand(brisko::Unregister{std::move(reply), std::string(binding_id)}),
                      std::move(wait), "Failed to send unregister command", "Failed to receive unregister response");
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
  for (const auto& [both, name] : std::initializer_list<std::pair<std::uint32_t, const char*>>{
           {Modifiers::CTRL, "ctrl"}, {Modifiers::OPT, "alt"}, {Modifiers::SHIFT, "shift"}, {Modifiers::CMD, "super"},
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

Status start_brisko_keys_recording(ShortcutModule& module, std::string_view binding_id, std::string window_label) {
  const AppHandle& app = module.app();
  if (settings::get_settings(app).keyboard_implementation != settings::KeyboardImplementation::BriskoKeys) {
    return Error{kNotActive};
  }
  auto state = module.brisko();
  if (!state) return Error{kBriskoKeysNotInitialized};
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
        LOG_INFO(kBriskoKeysLogTarget, "Key recording was not stopped within {}s; stopping it",
                 std::chrono::duration_cast<std::chrono::seconds>(kKeyRecordingLimit).count());
        end_recording(*owner, session);
      }
    });
    state->recording_active.store(true);
  }

  // Ends when the listener ends (stop, the time limit, or the record's drop).
  Task<void> loop = app.runtime().spawn_blocking([listener = *listener, events = app.platform().events,
                                                  label = std::move(window_label)] {
    while (auto event = listener->recv()) {
      if (auto sent = platform::emit_to(*events, label, key_recording_event(*event)); !sent.ok()) {
        LOG_ERROR(kBriskoKeysLogTarget, "Failed to emit key event: {}", sent.error());
      }
    }
    LOG_DEBUG(kBriskoKeysLogTarget, "Recording loop ended");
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
  LOG_DEBUG(kBriskoKeysLogTarget, "Started brisko-keys recording mode");
  return {};
}

Status stop_brisko_keys_recording(ShortcutModule& module) {
  if (settings::get_settings(module.app()).keyboard_implementation != settings::KeyboardImplementation::BriskoKeys) {
    return Error{kNotActive};
  }
  auto state = module.brisko();
  if (!state) return Error{kBriskoKeysNotInitialized};
  if (state->recording_mutex.is_poisoned()) {
    state->recording_active.store(false);
    return Error{"Failed to lock recording_listener"};
  }
  end_recording(*state, std::nullopt);
  LOG_DEBUG(kBriskoKeysLogTarget, "Stopped brisko-keys recording mode");
  return {};
}

}  // namespace murmex::shortcuts
