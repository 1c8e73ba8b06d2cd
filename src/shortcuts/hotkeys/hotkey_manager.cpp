#include "shortcuts/hotkeys/hotkey_manager.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

namespace murmex::shortcuts::hotkeys {

std::string_view hotkey_state_name(HotkeyState state) {
  return state == HotkeyState::Pressed ? "Pressed" : "Released";
}

Expected<std::unique_ptr<HotkeyManager>, HotkeyError> HotkeyManager::create(platform::InputHooks& hooks,
                                                                           std::function<void()> on_events) {
  auto shared = std::make_shared<Shared>();
  shared->blocking = std::make_shared<BlockingTable>();
  shared->on_events = std::move(on_events);
  auto listener = KeyboardListener::create(hooks, shared->blocking);
  if (!listener.ok()) return std::move(listener).take_error();

  std::unique_ptr<HotkeyManager> manager(new HotkeyManager());
  auto [events_tx, events_rx] = channel<HotkeyEvent>();
  shared->events = std::move(events_tx);
  manager->events_ = std::move(events_rx);
  manager->shared_ = shared;
  manager->listener_ = std::move(listener).value();
  auto dispatcher = spawn_named("murmex-hotkey-dispatch", [shared, listener = manager->listener_] {
    // Ends when the listener ends (its channel closes), which the manager's
    // destruction brings about.
    while (auto event = listener->recv()) dispatch(*shared, *event);
  });
  if (!dispatcher.ok()) return HotkeyError::of(HotkeyError::Kind::Platform, dispatcher.error());
  manager->dispatcher_ = std::move(dispatcher).value();
  return manager;
}

HotkeyManager::~HotkeyManager() {
  if (listener_) listener_->stop();
  if (dispatcher_.joinable()) (void)dispatcher_.join();
}

void HotkeyManager::dispatch(Shared& shared, const KeyEvent& event) {
  std::size_t sent = 0;
  {
    auto guard = shared.mutex.lock();
    if (guard.poisoned()) return;
    Table& table = shared.table;
    auto emit = [&](HotkeyId id, HotkeyState state) {
      if (shared.events.send(HotkeyEvent{id, state})) ++sent;
    };
    if (event.is_key_down) {
      for (const auto& [id, hotkey] : table.registered) {
        if (hotkey.key != event.key || !modifiers_match(hotkey.modifiers, event.modifiers)) continue;
        // Registered after the hook passed this key on: the key was not the hotkey's.
        if (table.registered_at[id] > event.table_generation) continue;
        // Already active: auto-repeat of a held hotkey gives no second Pressed.
        if (table.active.insert(id).second) emit(id, HotkeyState::Pressed);
      }
    } else {
      std::vector<HotkeyId> released;
      for (HotkeyId id : table.active) {
        const Hotkey& hotkey = table.registered.at(id);
        const bool modifier_change = !event.key.has_value();
        bool ends = false;
        if (hotkey.key) {
          ends = event.key == hotkey.key || (modifier_change && !modifiers_match(hotkey.modifiers, event.modifiers));
        } else {
          ends = modifier_change;  // any modifier release ends a modifier-only hotkey
        }
        if (ends) released.push_back(id);
      }
      for (HotkeyId id : released) {
        table.active.erase(id);
        emit(id, HotkeyState::Released);
      }
    }
  }
  if (sent > 0 && shared.on_events) shared.on_events();
}

Expected<HotkeyId, HotkeyError> HotkeyManager::register_hotkey(const Hotkey& hotkey) {
  auto guard = shared_->mutex.lock();
  if (guard.poisoned()) return HotkeyError::of(HotkeyError::Kind::MutexPoisoned);
  Table& table = shared_->table;
  for (const auto& [id, existing] : table.registered) {
    if (existing == hotkey) {
      return HotkeyError::of(HotkeyError::Kind::AlreadyRegistered,
                             fmt::format("{} (id: {})", hotkey_display(hotkey), hotkey_id_debug(id)));
    }
  }
  const HotkeyId id{table.next_id++};
  table.registered.emplace(id, hotkey);
  auto blocking = shared_->blocking->mutex.lock();
  if (!blocking.poisoned()) {
    shared_->blocking->hotkeys.push_back(hotkey);
    table.registered_at[id] = ++shared_->blocking->generation;
  }
  return id;
}

Expected<void, HotkeyError> HotkeyManager::unregister_hotkey(HotkeyId id) {
  bool released = false;
  {
    auto guard = shared_->mutex.lock();
    if (guard.poisoned()) return HotkeyError::of(HotkeyError::Kind::MutexPoisoned);
    Table& table = shared_->table;
    auto it = table.registered.find(id);
    if (it == table.registered.end()) return HotkeyError::not_found(id);
    const Hotkey hotkey = it->second;
    table.registered.erase(it);
    table.registered_at.erase(id);
    {
      auto blocking = shared_->blocking->mutex.lock();
      if (!blocking.poisoned()) {
        auto& list = shared_->blocking->hotkeys;
        if (auto pos = std::find(list.begin(), list.end(), hotkey); pos != list.end()) list.erase(pos);
        ++shared_->blocking->generation;
      }
    }
    // A hotkey held while it goes away would otherwise never be released:
    // push-to-talk would keep recording.
    if (table.active.erase(id) > 0) released = shared_->events.send(HotkeyEvent{id, HotkeyState::Released});
  }
  if (released && shared_->on_events) shared_->on_events();
  return {};
}

std::optional<HotkeyEvent> HotkeyManager::try_recv() { return events_.try_recv().first; }

}  // namespace murmex::shortcuts::hotkeys
