// The typed-expansion monitor: a background thread, "murmex-typed-expander",
// that watches the raw keyboard and mouse input of the whole desktop, keeps
// the last characters typed, and replaces a dot trigger of the phrase library
// (".fu") with its expansion the moment its last character is typed. The same
// thread keeps the field session in step with the user's own keys and clicks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_context/app_handle.h"
#include "common/poison_mutex.h"
#include "common/thread.h"
#include "delivery/delivery_hooks.h"
#include "delivery/delivery_state.h"
#include "phrases/phrase_set.h"
#include "platform/raw_input.h"

namespace murmex::delivery {

// A bound hotkey's combination: modifier flags and the virtual key.
struct HotkeyCombo {
  bool ctrl = false, alt = false, shift = false, win = false;
  std::uint16_t key_code = 0;
  bool operator==(const HotkeyCombo&) const = default;
};

// What the monitor needs of higher layers, wired by the shell.
class TypedExpanderHost {
 public:
  virtual ~TypedExpanderHost() = default;
  virtual std::shared_ptr<const phrases::PhraseSet> phrase_set() = 0;
  // The bound hotkeys, copied under their lock.
  virtual std::vector<HotkeyCombo> bound_hotkeys() = 0;
  // Counts each expansion's phrase.
  virtual UsageRecorder& usage() = 0;
};

inline constexpr std::size_t kMaxTypedChars = 64;

// The monitor thread's own state.
struct TypedExpanderState {
  std::u32string typed;
  std::optional<Clock::TimePoint> suppress_until;
  platform::KeyStateTable key_state{};
};

// Pushes a character, keeping only the last kMaxTypedChars.
void push_typed_char(TypedExpanderState& state, char32_t c);
struct TriggerMatch {
  phrases::TypedTrigger trigger;
  std::size_t chars = 0;  // "." and the key
};
// The longest "." + key of the trigger map that the lower-cased typed text ends with.
std::optional<TriggerMatch> find_typed_trigger(const std::u32string& typed, const phrases::PhraseSet& set);

// Erases the trigger with Backspaces, pastes the expansion, jumps to its first
// field when wanted, plays the sound and counts the use.
void typed_expander_expand(const AppHandle& app, DeliveryState& shared, TypedExpanderHost& host,
                           TypedExpanderState& state, std::string_view expansion, std::size_t trigger_chars,
                           std::optional<std::int64_t> phrase_id);
// Applies one key press to the field session (or ends it).
void track_field_session_key(const AppHandle& app, DeliveryState& shared, TypedExpanderHost& host,
                             const TypedExpanderState& state, std::uint16_t virtual_key,
                             std::optional<char32_t> character, bool injected, bool sending);
// A mouse button went down somewhere: the model cannot know where the caret went.
void field_session_click(DeliveryState& shared);

// Handles one raw input on the monitor thread.
void handle_raw_input(const AppHandle& app, DeliveryState& shared, TypedExpanderHost& host, TypedExpanderState& state,
                      const platform::RawInput& input);

// One per process, made by the assembly; the setting's page command finds it
// in the managed state. The monitor works in `shared`.
class TypedExpanderController {
 public:
  TypedExpanderController(std::shared_ptr<TypedExpanderHost> host, std::shared_ptr<DeliveryState> shared)
      : host_(std::move(host)), shared_(std::move(shared)) {}
  // Starts the monitor unless one runs; returns once its thread has reported.
  void start(const AppHandle& app);
  // Stops a running monitor and waits for its thread; empties the field session.
  void stop(const AppHandle& app);
  bool running();

 private:
  struct MonitorHandle {
    Thread thread;
    std::uint32_t thread_id = 0;
  };
  std::shared_ptr<TypedExpanderHost> host_;
  const std::shared_ptr<DeliveryState> shared_;
  PoisonMutex mutex_;
  std::optional<MonitorHandle> monitor_;
};

// `change_typed_expander_setting`: stores the setting, then starts or stops
// the monitor.
Status change_typed_expander_setting(const AppHandle& app, TypedExpanderController& controller, bool enabled);

}  // namespace murmex::delivery
