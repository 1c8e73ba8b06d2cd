#include "commands/mic_test_commands.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/events.h"
#include "settings/settings_service.h"

namespace murmex::commands {
namespace {

constexpr std::string_view kMainWindow = "main";

template <platform::PageEventPayload E>
void emit_to_main(const AppHandle& app, const E& payload) {
  // The page only misses one update if this fails; nothing to report.
  (void)platform::emit_to(*app.platform().events, kMainWindow, payload);
}

}  // namespace

Status start_microphone_test(const AppHandle& app, const std::shared_ptr<MicTestState>& state,
                             const AudioRecordingManager& manager) {
  if (manager.recording_in_progress()) return Error{"recording"};
  finish_microphone_test(app, *state);
  const std::uint64_t generation = state->generation.fetch_add(1) + 1;

  // A fresh recorder every time: its own format cache, no detector, no
  // samples kept; it is opened but never started, so only the meter runs.
  auto recorder = std::make_unique<AudioRecorder>(app.platform().audio, app.clock_ptr());
  recorder->with_level_callback([app](const LevelVector& levels) { emit_mic_test_level(app, levels); });

  const auto device = audio::resolve_input_device(app, manager.device_cache(), settings::get_settings(app));
  if (auto opened = recorder->open_recorder(device); !opened) return Error{opened.error().message};

  const Clock::TimerId timer = app.clock().schedule(
      kMicTestDuration,
      [app, weak = std::weak_ptr<MicTestState>(state), generation] { mic_test_timer(app, weak, generation); });
  std::unique_ptr<AudioRecorder> previous;
  std::optional<Clock::TimerId> previous_timer;
  {
    std::lock_guard lock(state->mutex);
    previous = std::exchange(state->recorder, std::move(recorder));
    previous_timer = std::exchange(state->timer, timer);
  }
  // Only a concurrent start leaves one here; it is ended outside the lock.
  if (previous_timer) app.clock().cancel(*previous_timer);
  if (previous) previous->close_recorder();
  return {};
}

void stop_microphone_test(const AppHandle& app, MicTestState& state) {
  state.generation.fetch_add(1);
  finish_microphone_test(app, state);
}

void finish_microphone_test(const AppHandle& app, MicTestState& state) {
  std::unique_ptr<AudioRecorder> recorder;
  std::optional<Clock::TimerId> timer;
  {
    std::lock_guard lock(state.mutex);
    recorder = std::move(state.recorder);
    timer = std::exchange(state.timer, std::nullopt);
  }
  // A test ended early leaves no timer behind (the one that ends it is already running).
  if (timer) app.clock().cancel(*timer);
  if (!recorder) return;
  recorder->close_recorder();
  emit_to_main(app, MicTestEndedEvent{});
}

MicTestLevelEvent mic_test_level(const LevelVector& levels) {
  float peak = 0.0f;
  for (float level : levels) {
    if (std::isfinite(level)) peak = std::max(peak, level);
  }
  return MicTestLevelEvent{std::clamp(peak, 0.0f, 1.0f)};
}

void emit_mic_test_level(const AppHandle& app, const LevelVector& levels) { emit_to_main(app, mic_test_level(levels)); }

void mic_test_timer(const AppHandle& app, const std::weak_ptr<MicTestState>& state, std::uint64_t generation) {
  auto current = state.lock();
  // A stop or a newer start has taken over since this timer began.
  if (!current || current->generation.load() != generation) return;
  finish_microphone_test(app, *current);
}

}  // namespace murmex::commands
