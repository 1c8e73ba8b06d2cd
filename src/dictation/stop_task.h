// The task that finishes a dictation after its stop: stops the recorder, keeps
// the recording as a WAV file (written on the blocking pool while the
// transcript is obtained), takes the live stream's final text or transcribes
// in batch, stores the history row and delivers the text: a paste request
// posted to the main thread, or the rest of live typing through the field
// injector. However it ends, the coordinator hears ProcessingFinished once,
// on the paste road only after the paste ran on the main thread. The overlay
// and the tray are left alone once a newer dictation has begun.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <span>

#include "app_context/app_handle.h"
#include "common/result.h"
#include "delivery/delivery_hooks.h"
#include "delivery/paste_delivery.h"
#include "dictation/services.h"

namespace murmex {
class Runtime;
}
namespace murmex::history {
class HistoryManager;
class UsageCounter;
}  // namespace murmex::history

namespace murmex::dictation {

struct StopTaskServices {
  // The recorder, the transcription service, the model lookup and the shell.
  std::shared_ptr<const DictationServices> dictation;
  std::shared_ptr<history::HistoryManager> history;
  // Counts the words and phrases of live-typed dictations; none: not counted.
  std::shared_ptr<history::UsageCounter> usage;
  // Where the stop task runs and the WAV file is written; null: the application's runtime.
  Runtime* runtime = nullptr;
  // The phrases the text is planned with, and what the program's own paste
  // resets and counts. Required.
  std::shared_ptr<const delivery::DeliveryPorts> delivery;
  // Tells the coordinator that the dictation's processing ended. Required.
  std::function<void(const AppHandle&)> processing_finished;

  // The steps below default to the program's own; tests replace them.
  // Writes the recording file.
  std::function<Status(const std::filesystem::path&, std::span<const float>)> save_wav;
  // Runs a paste request (on the main thread); ProcessingFinished follows it,
  // or follows the end of the returned task when the delivery goes on
  // elsewhere (the external script).
  std::function<Task<void>(const AppHandle&, const delivery::PasteRequest&)> paste;
};

// Two dictations' ends at once (the one still finishing and the next one's),
// each a task and the WAV writer beside it.
inline constexpr RuntimeNeeds kStopTaskRuntimeNeeds{.workers = 0, .blocking = 4};

// What the stop of a dictation spawns: each task runs on the runtime's
// blocking pool (it blocks for the recorder's tail, the transcription and
// the end of live typing). A task that never runs, because the runtime
// refused it, still reports ProcessingFinished.
std::shared_ptr<StopTaskLauncher> make_stop_task_launcher(StopTaskServices services);

// The usage counting of pasted dictations: delivery reports each paste's words
// and phrases, and the usage counter's writer thread stores them under the
// counter's own local day.
std::shared_ptr<delivery::UsageRecorder> counter_usage_recorder(std::shared_ptr<history::UsageCounter> counter);

}  // namespace murmex::dictation
