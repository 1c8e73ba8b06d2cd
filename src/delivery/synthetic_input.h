// The keyboard input-synthesis facility (one instance, locked for a whole key
// sequence so sequences never interleave), the synthetic-input guard that
// lets the keyboard monitors tell the program's own keys from the user's, and
// the field-session bookkeeping after an insertion. The instances live in the
// delivery state (delivery_state.h).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "app_context/app_handle.h"
#include "common/result.h"
#include "platform/key_synthesis.h"
#include "text/field_session.h"

namespace murmex::delivery {

inline constexpr const char* kClipboardLogTarget = "murmex_app_lib::clipboard";

// The input-synthesis facility: absent until the main window initialises it.
// A session may end on another thread than the one that began it: a paste
// that waits between its steps on timers holds it across them.
class InputSynthesis {
 public:
  // Exclusive use of the facility for one key sequence.
  class Session {
   public:
    Session(Session&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          keys_(std::move(other.keys_)),
          exceptions_at_lock_(other.exceptions_at_lock_) {}
    Session& operator=(Session&&) = delete;
    Session(const Session&) = delete;
    ~Session();
    platform::KeySynthesizer& keys() { return *keys_; }

   private:
    friend class InputSynthesis;
    Session(InputSynthesis* owner, std::shared_ptr<platform::KeySynthesizer> keys)
        : owner_(owner), keys_(std::move(keys)), exceptions_at_lock_(std::uncaught_exceptions()) {}
    InputSynthesis* owner_;
    std::shared_ptr<platform::KeySynthesizer> keys_;
    int exceptions_at_lock_;
  };

  void initialize(std::shared_ptr<platform::KeySynthesizer> keys);
  // As initialize, unless the facility is initialised already: then the one in
  // place stays. True when this call put `keys` in.
  bool initialize_once(std::shared_ptr<platform::KeySynthesizer> keys);
  bool initialized() const;
  // Waits until no session is open. Fails when it was never initialised, or
  // when a holder failed inside it (its session ended by an exception).
  Result<Session> lock();

 private:
  // Ends a session; `failed`: it ended by an exception, which poisons the facility.
  void unlock(bool failed);
  std::mutex mutex_;
  std::condition_variable free_;
  bool held_ = false;                               // guarded by mutex_: a session is open
  bool poisoned_ = false;                           // guarded by mutex_
  std::shared_ptr<platform::KeySynthesizer> keys_;  // read and set under mutex_
  std::atomic<bool> initialized_{false};
};

struct DeliveryState;

// Puts the platform's key synthesis into the facility, unless it is there
// already (InputSynthesis::initialize_once). The main window's pages ask for
// this once they are set up; nothing is typed or pasted before.
bool initialize_input_synthesis(const AppHandle& app, DeliveryState& state);

// The count of synthetic-input operations in progress and the moment the last
// one ended (monotonic ms; 0 until then). Operations may overlap.
class SyntheticInputGuard {
 public:
  // One operation's hold, released exactly once when it goes out of scope,
  // also when the operation ends by an exception.
  class Hold {
   public:
    Hold(Hold&& other) noexcept : guard_(std::exchange(other.guard_, nullptr)), clock_(other.clock_) {}
    Hold& operator=(Hold&&) = delete;
    Hold(const Hold&) = delete;
    ~Hold() { release(); }
    void release();

   private:
    friend class SyntheticInputGuard;
    Hold(SyntheticInputGuard* guard, const Clock* clock) : guard_(guard), clock_(clock) {}
    SyntheticInputGuard* guard_;
    const Clock* clock_;
  };

  Hold take(const Clock& clock);
  std::int64_t counter() const { return counter_.load(); }
  std::uint64_t ended_ms() const { return ended_ms_.load(); }

 private:
  void release(std::uint64_t now_ms);
  std::atomic<std::int64_t> counter_{0};
  std::atomic<std::uint64_t> ended_ms_{0};
};

// Takes the guard for the rest of the caller's scope.
SyntheticInputGuard::Hold hold_synthetic_input(const AppHandle& app, DeliveryState& state);

// True once none of Shift, Ctrl, Alt and the Windows keys is held (as the
// applications see the keyboard), waiting up to kModifierWait on the app's
// clock. A hotkey's modifiers are often let go a moment after its key.
inline constexpr std::chrono::milliseconds kModifierWait{1500};
bool wait_for_modifiers_released(const AppHandle& app);

// After `inserted` reached the focused control: records or extends the field
// session (only while the typed-expansion monitor sees the user's own keys and
// clicks), or drops it.
void remember_paste_target(const AppHandle& app, DeliveryState& state, std::string_view inserted);

}  // namespace murmex::delivery
