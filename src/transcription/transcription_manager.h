// The transcription service: holds at most one loaded speech engine, loads it
// on the chosen compute device, unloads it when idle, transcribes finished
// recordings and runs the live stream of a dictation.
//
// The manager is shared: everybody holds a std::shared_ptr to the one object
// (the managed-state registry, the background load, the live-stream worker);
// the idle watcher holds only a weak reference, so it never keeps the manager
// alive. Discarding the last holder stops and joins the watcher.
//
// Lock order (a holder of a lock further down never waits for one above it):
//   1. `loading_mutex_` (the loading flag and its condition variable)
//   2. `engine_mutex_` (the engine slot, only through lock_engine())
// `current_model_mutex_` is never held together with the engine lock: every
// step lets go of one before it takes the other. The idle watcher's locks,
// the stream control's mutex, `live_state_mutex_` and `last_live_text_mutex_`
// are taken alone; the change notice's observers may be told under any of
// them. No manager lock is held while an engine runs: a
// transcription or the live-stream worker checks the engine out of the slot
// first, and a worker that gives up drains its commands with no lock held.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_context/app_handle.h"
#include "common/change_notice.h"
#include "common/poison_mutex.h"
#include "common/result.h"
#include "common/thread.h"
#include "models/transcription_port.h"
#include "transcription/engine_text.h"
#include "transcription/live_state.h"
#include "transcription/live_typing.h"
#include "transcription/stream_sink.h"
#include "common/channel.h"

namespace murmex::engines {
class SpeechEngine;
}
namespace murmex::engines::native {
class TranscribeLibrary;
}
namespace murmex::models {
class ModelManager;
}

namespace murmex::transcription {

inline constexpr const char* kLogTarget = "murmex_app_lib::managers::transcription";

// The engine slot held locked. Look, take the engine out or put one in; never
// run an engine while holding it.
class EngineLock {
 public:
  EngineLock(EngineLock&& other) noexcept
      : guard_(std::move(other.guard_)),
        slot_(other.slot_),
        held_(other.held_),
        changes_(std::exchange(other.changes_, nullptr)) {}
  // Tells the manager's change notice, with the slot still locked, when the
  // slot holds another engine than when it was locked.
  ~EngineLock();
  bool has_engine() const;
  std::unique_ptr<engines::SpeechEngine>& slot() { return *slot_; }
  // The back end a speech-library model is bound to; nothing for other engines
  // or an empty slot.
  std::optional<std::string> bound_backend() const;

 private:
  friend class TranscriptionManager;
  EngineLock(PoisonMutex::Guard guard, std::unique_ptr<engines::SpeechEngine>* slot, const ChangeNotice* changes)
      : guard_(std::move(guard)), slot_(slot), held_(slot->get()), changes_(changes) {}
  PoisonMutex::Guard guard_;
  std::unique_ptr<engines::SpeechEngine>* slot_;
  const engines::SpeechEngine* held_;
  const ChangeNotice* changes_;
};

// What the manager needs besides the application handle and the model manager.
struct TranscriptionServices {
  // The imported speech library; without it speech-library models cannot load.
  std::shared_ptr<const engines::native::TranscribeLibrary> library;
  // Field typing of the live stream; without it the stream only shows text.
  std::shared_ptr<LiveTyping> live_typing;
  // Whether the user is recording now: a model is never unloaded for idleness
  // then. None: nobody records (the command line).
  std::function<bool()> recording_in_progress;
};

// The final live text: present with the engine's text (not yet cleaned),
// absent when the caller must transcribe in batch.
using FinalizeResult = Result<std::optional<std::string>>;

class TranscriptionManager : public models::TranscriptionPort,
                             public std::enable_shared_from_this<TranscriptionManager> {
 public:
  // A model load in the background, and the live stream's worker.
  static constexpr RuntimeNeeds kRuntimeNeeds{.workers = 0, .blocking = 2};

  // Creates the manager and starts its idle watcher. Does not touch the speech library.
  static std::shared_ptr<TranscriptionManager> create(const AppHandle& app,
                                                      std::shared_ptr<models::ModelManager> model_manager,
                                                      TranscriptionServices services = {});
  ~TranscriptionManager() override;
  TranscriptionManager(const TranscriptionManager&) = delete;
  TranscriptionManager& operator=(const TranscriptionManager&) = delete;

  // ---- the engine slot and the state queries
  EngineLock lock_engine();
  // True with an engine in the slot, or while a live-stream worker has it checked out.
  bool is_model_loaded();
  std::optional<std::string> current_model_id() const override;
  // Drops the engine in the slot, clears the model id, sends "unloaded". Always succeeds.
  void unload_model() override;

  // ---- loading
  // Loads `model_id` synchronously; `device_index` (from the command line)
  // picks a compute device of the speech library instead of the settings.
  Status load_model(const std::string& model_id, std::optional<std::uint64_t> device_index);
  Status load_model(const std::string& model_id) override { return load_model(model_id, std::nullopt); }
  // Starts a background load of the selected model unless one runs or a model
  // is loaded (and no reload was requested). Never waits for the load.
  void initiate_model_load();
  // The accelerator commands ask for a reload of the loaded model.
  void request_reload() { reload_requested_.store(true); }
  bool reload_requested() const { return reload_requested_.load(); }
  bool is_loading() const;
  bool try_begin_loading() override;
  void release_loading_flag() override;

  // ---- idle unloading
  // Unloads at once when the unload timeout is "immediately"; `reason` goes to
  // the log. Without `settings`, the stored ones decide.
  void maybe_unload_immediately(std::string_view reason);
  void maybe_unload_immediately(std::string_view reason, const settings::AppSettings& settings);
  std::uint64_t last_activity_ms() const { return last_activity_ms_.load(); }

  // ---- batch transcription of 16 kHz mono samples
  // With `settings` read once by the caller (a dictation's own), or the stored ones.
  Result<EngineText> transcribe_uncleaned(std::vector<float> samples, const settings::AppSettings& settings);
  Result<EngineText> transcribe_uncleaned(std::vector<float> samples);
  // transcribe_uncleaned's text cleaned with the stored settings.
  Result<std::string> transcribe(std::vector<float> samples);

  // ---- the live stream
  // True when this call began a worker; false when one already runs (or none could start).
  bool start_stream();
  // The hook the recorder calls with every kept block.
  StreamSink& stream_sink() { return *stream_control_; }
  std::shared_ptr<StreamSink> stream_control() const { return stream_control_; }
  // Waits at most 30 s for the worker's final text.
  FinalizeResult finalize_live_stream();
  void cancel_stream_worker();
  // The program's end: cancels the live stream and waits until its worker has
  // let go of this manager (one still waiting for a model load stops waiting);
  // no stream starts afterwards. The worker holds a share of the manager, so
  // without this nothing would wait for it.
  void close_live_stream();
  std::optional<Sender<StreamCommand>> take_stream_worker();
  bool stream_began() const { return stream_began_.load(); }
  std::uint64_t active_stream_id() const { return active_stream_id_.load(); }
  std::uint64_t engine_holder_id() const { return engine_holder_id_.load(); }
  std::optional<std::string> last_live_text() const;
  // Told whenever the engine slot, the stream ids, stream_began() or whether
  // the stream sink forwards may have changed.
  ChangeNotice& changes() { return changes_; }
  // Takes the raw final text of the last finalized stream, leaving none.
  std::optional<std::string> take_last_live_text();
  // Live typing's end of a dictation: types through the injector what of the
  // final text (the last live text, else `transcript`) the field still lacks,
  // resets the live state and waits for the typing. Failures are logged.
  LiveTypingFinish finish_live_typing(std::string_view transcript, const settings::AppSettings& settings);
  // While on, the live stream shows its text but types nothing into the
  // focused field: a chat dictation's words belong in the page's box. Returns
  // the previous value. Cancelling the stream switches it off, since there is
  // then no stream left whose typing it could hold back.
  bool set_chat_stream_mode(bool on) { return chat_stream_mode_.exchange(on); }
  bool chat_stream_mode() const { return chat_stream_mode_.load(); }

  const AppHandle& app() const { return app_; }
  models::ModelManager& model_manager() const { return *model_manager_; }

  // The manager's internal steps (manager_impl.h); not for use outside this folder.
  struct Impl;

 private:
  TranscriptionManager(const AppHandle& app, std::shared_ptr<models::ModelManager> model_manager,
                       TranscriptionServices services);

  AppHandle app_;
  std::shared_ptr<models::ModelManager> model_manager_;
  TranscriptionServices services_;

  PoisonMutex engine_mutex_;
  std::unique_ptr<engines::SpeechEngine> engine_;
  // A batch transcription has the engine out of the slot (under the engine lock).
  bool engine_checked_out_ = false;
  mutable std::mutex current_model_mutex_;
  std::optional<std::string> current_model_;
  std::atomic<std::uint64_t> last_activity_ms_{0};

  struct WatcherWake;
  std::atomic<bool> shutdown_requested_{false};
  std::shared_ptr<WatcherWake> watcher_wake_;
  std::mutex idle_watcher_mutex_;
  Thread idle_watcher_;

  mutable std::mutex loading_mutex_;
  std::condition_variable loading_cv_;
  bool is_loading_ = false;
  std::atomic<bool> reload_requested_{false};

  std::shared_ptr<StreamSink> stream_control_ = std::make_shared<StreamSink>();
  std::atomic<bool> stream_began_{false};
  std::atomic<std::uint64_t> next_stream_id_{1};
  std::atomic<std::uint64_t> active_stream_id_{0};
  std::atomic<std::uint64_t> engine_holder_id_{0};
  // The last stream worker's task, awaited by close_live_stream(); set and
  // taken under stream_task_mutex_, with streams_closed_ changed only there
  // (and under loading_mutex_, which a worker waiting for a load checks it under).
  std::mutex stream_task_mutex_;
  Task<void> stream_task_;
  std::atomic<bool> streams_closed_{false};
  std::mutex live_state_mutex_;
  LiveStreamState live_state_;
  mutable std::mutex last_live_text_mutex_;
  std::optional<std::string> last_live_text_;
  std::atomic<bool> chat_stream_mode_{false};
  ChangeNotice changes_;
};

}  // namespace murmex::transcription
