#include "shortcuts/hotkeys/hotkey_manager.h"

#include <algorithm>
#include <exception>
#include <vector>

#include <fmt/format.h>

#include "common/log.h"

namespace murmex::shortcuts::hotkeys {
namespace {
constexpr const char* kManagerLogTarget = "murmex_app_lib::hotkeys";
}  // namespace

std::string_view hotkey_state_name(HotkeyState state) {
  return state == HotkeyState::Pressed ? "Pressed" : "Released";
}

Expected<std::unique_ptr<HotkeyManager>, HotkeyError> HotkeyManager::create(platform::InputHooks& hooks) {
  auto shared = std::make_shared<Shared>();
  shared->blocking = std::make_shared<BlockingTable>();
  auto listener = KeyboardListener::create(hooks, shared->blocking);
  if (!listener.ok()) return std::move(listener).take_error();

  std::unique_ptr<HotkeyManager> manager(new HotkeyManager());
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
  if (!dispatcher_.joinable()) return;
  if (dispatcher_.is_current()) {
    // The last owner let go inside a handler call: the dispatcher finds the
    // listener's stream ended when it comes back, and ends by itself.
    dispatcher_.detach();
  } else {
    (void)dispatcher_.join();
  }
}

void HotkeyManager::call_due(Shared& shared, PoisonMutex::Guard& guard) {
  Table& table = shared.table;
  if (table.calling) return;
  table.calling = true;
  while (!table.due.empty()) {
    Call call = std::move(table.due.front());
    table.due.pop_front();
    guard.unique_lock().unlock();
    try {
      if (*call.handler) (*call.handler)(call.event);
    } catch (const std::exception& e) {
      LOG_ERROR(kManagerLogTarget, "Hotkey handler failed: {}", e.what());
    } catch (...) {
      LOG_ERROR(kManagerLogTarget, "Hotkey handler failed with an unknown exception");
    }
    guard.unique_lock().lock();
  }
  table.calling = false;
}

void HotkeyManager::dispatch(Shared& shared, const KeyEvent& event) {
  auto guard = shared.mutex.lock();
  if (guard.poisoned()) return;
  Table& table = shared.table;
  auto emit = [&](HotkeyId id, HotkeyState state) {
    table.due.push_back(Call{table.registered.at(id).handler, HotkeyEvent{id, state}});
  };
  if (event.is_key_down) {
    for (const auto& [id, registration] : table.registered) {
      const Hotkey& hotkey = registration.hotkey;
      if (hotkey.key != event.key || !modifiers_match(hotkey.modifiers, event.modifiers)) continue;
      // Registered after the hook passed this key on: the key was not the hotkey's.
      if (registration.registered_at > event.table_generation) continue;
      // Already active: auto-repeat of a held hotkey gives no second Pressed.
      if (table.active.insert(id).second) emit(id, HotkeyState::Pressed);
    }
  } else {
    std::vector<HotkeyId> released;
    for (HotkeyId id : table.active) {
      const Hotkey& hotkey = table.registered.at(id).hotkey;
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
      emit(id, HotkeyState::Released);
      table.active.erase(id);
    }
  }
  call_due(shared, guard);
}

Expected<HotkeyId, HotkeyError> HotkeyManager::register_hotkey(const Hotkey& hotkey, HotkeyHandler handler) {
  auto guard = shared_->mutex.lock();
  if (guard.poisoned()) return HotkeyError::of(HotkeyError::Kind::MutexPoisoned);
  Table& table = shared_->table;
  for (const auto& [id, existing] : table.registered) {
    if (existing.hotkey == hotkey) {
      return HotkeyError::of(HotkeyError::Kind::AlreadyRegistered,
                             fmt::format("{} (id: {})", hotkey_display(hotkey), hotkey_id_debug(id)));
    }
  }
  const HotkeyId id{table.next_id++};
  Registration registration{hotkey, 0, std::make_shared<const HotkeyHandler>(std::move(handler))};
  auto blocking = shared_->blocking->mutex.lock();
  if (!blocking.poisoned()) {
    shared_->blocking->hotkeys.push_back(hotkey);
    registration.registered_at = ++shared_->blocking->generation;
  }
  table.registered.emplace(id, std::move(registration));
  return id;
}

Expected<void, HotkeyError> HotkeyManager::unregister_hotkey(HotkeyId id) {
  // A handler called below may drop the last owner of this manager.
  const std::shared_ptr<Shared> shared = shared_;
  auto guard = shared->mutex.lock();
  if (guard.poisoned()) return HotkeyError::of(HotkeyError::Kind::MutexPoisoned);
  Table& table = shared->table;
  auto it = table.registered.find(id);
  if (it == table.registered.end()) return HotkeyError::not_found(id);
  const Registration registration = std::move(it->second);
  table.registered.erase(it);
  {
    auto blocking = shared->blocking->mutex.lock();
    if (!blocking.poisoned()) {
      auto& list = shared->blocking->hotkeys;
      if (auto pos = std::find(list.begin(), list.end(), registration.hotkey); pos != list.end()) list.erase(pos);
      ++shared->blocking->generation;
    }
  }
  // A hotkey held while it goes away would otherwise never be released:
  // push-to-talk would keep recording.
  if (table.active.erase(id) > 0) {
    table.due.push_back(Call{registration.handler, HotkeyEvent{id, HotkeyState::Released}});
    call_due(*shared, guard);
  }
  return {};
}

}  // namespace murmex::shortcuts::hotkeys
