#include "audio/recording_manager.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <span>
#include <system_error>
#include <thread>
#include <utility>

#include "audio/capture_stream.h"
#include "audio/devices.h"
#include "audio/silero_vad.h"
#include "audio/vad.h"
#include "audio/visualizer.h"
#include "common/log.h"
#include "common/number_format.h"
#include "platform/events.h"
#include "platform/resources.h"
#include "settings/settings_service.h"

namespace murmex::audio {
namespace {

constexpr std::string_view kTarget = kAudioManagerLogTarget;

// The detector every dictation recording is filtered through.
constexpr float kVadThreshold = 0.3f;
constexpr std::size_t kVadPrefillFrames = 15;
constexpr std::size_t kVadHangoverFrames = 15;
constexpr std::size_t kVadOnsetFrames = 2;

// The extra tail as a duration; a value too large for the clock saturates
// instead of wrapping round to a short (or negative) wait.
Clock::Duration tail_duration(std::uint64_t ms) {
  constexpr auto kMaxMs = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::Duration::max()).count());
  if (ms >= kMaxMs) return Clock::Duration::max();
  return std::chrono::milliseconds(static_cast<std::int64_t>(ms));
}

}  // namespace

// ---- device cache ------------------------------------------------------------

std::optional<DeviceCache::Entry> DeviceCache::entry() const {
  std::lock_guard lock(mutex_);
  return entry_;
}

std::shared_ptr<platform::AudioEndpoint> DeviceCache::lookup(std::string_view name) const {
  std::lock_guard lock(mutex_);
  if (entry_ && entry_->name == name) return entry_->device;
  return nullptr;
}

void DeviceCache::store(Entry entry) {
  std::lock_guard lock(mutex_);
  entry_ = std::move(entry);
}

void DeviceCache::clear() {
  std::lock_guard lock(mutex_);
  entry_.reset();
}

std::shared_ptr<platform::AudioEndpoint> resolve_input_device(const AppHandle& app, DeviceCache& cache,
                                                              const settings::AppSettings& settings) {
  Clock& clock = app.clock();
  if (settings.clamshell_microphone) {
    // The platform offers no lid sensor (Windows answers "open" at no cost
    // too), so the clamshell microphone never takes effect; the check is only
    // timed for the log.
    const auto began = clock.now();
    const bool clamshell = false;
    LOG_DEBUG(kTarget, "device resolve: clamshell_check={} (clamshell={})", format_duration(clock.now() - began),
              clamshell);
  }
  if (!settings.selected_microphone) {
    LOG_DEBUG(kTarget, "device resolve: no mic configured -> system default");
    return nullptr;
  }
  const std::string& wanted = *settings.selected_microphone;
  if (auto cached = cache.lookup(wanted)) {
    LOG_DEBUG(kTarget, "device resolve: cache hit for '{}'", wanted);
    return cached;
  }

  const auto began = clock.now();
  std::shared_ptr<platform::AudioEndpoint> found;
  auto devices = list_input_devices(*app.platform().audio);
  if (!devices) {
    LOG_DEBUG(kTarget, "Failed to list devices, using default: {}", devices.error());
  } else {
    // Exact, case-sensitive match: two devices can differ only in case.
    auto it = std::find_if(devices->begin(), devices->end(), [&](const DeviceEntry& d) { return d.name == wanted; });
    if (it != devices->end()) found = it->device;
  }
  LOG_DEBUG(kTarget, "device resolve: enumerate={} (found={})", format_duration(clock.now() - began), found != nullptr);
  if (found) cache.store({wanted, found});
  return found;
}

void pad_short_recording(std::vector<float>& samples) {
  if (!samples.empty() && samples.size() < kShortRecordingSamples) samples.resize(kPaddedRecordingSamples, 0.0f);
}

// ---- creation ------------------------------------------------------------------

AudioRecordingManager::AudioRecordingManager(const AppHandle& app,
                                             RecordingHooks hooks,
                                             MicrophoneMode mode, Options options)
    : app_(app), options_(options), hooks_(std::move(hooks)), mode_(mode) {}

Result<std::shared_ptr<AudioRecordingManager>> AudioRecordingManager::create(
    const AppHandle& app, RecordingHooks hooks, Options options) {
  const auto settings = settings::get_settings(app);
  const MicrophoneMode mode = settings.always_on_microphone ? MicrophoneMode::AlwaysOn : MicrophoneMode::OnDemand;
  std::shared_ptr<AudioRecordingManager> manager(
      new AudioRecordingManager(app, std::move(hooks), mode, options));
  if (mode == MicrophoneMode::AlwaysOn && !manager->start_microphone_stream()) {
    return Error{"Failed to initialize recording manager"};
  }
  return manager;
}

// ---- the stream ------------------------------------------------------------------

Status AudioRecordingManager::start_microphone_stream() {
  Clock& clock = app_.clock();
  std::lock_guard open_lock(is_open_mutex_);
  if (is_open_) {
    LOG_DEBUG(kTarget, "Microphone stream already active");
    return {};
  }
  const auto started = clock.now();
  // Held across the whole open so a mute request cannot slip in half-way.
  std::lock_guard mute_lock(did_mute_mutex_);
  did_mute_ = false;

  const auto settings = settings::get_settings(app_);
  auto t = clock.now();
  auto device = resolve_input_device(app_, *device_cache_, settings);
  const auto device_resolve = clock.now() - t;

  std::lock_guard recorder_lock(recorder_mutex_);
  t = clock.now();
  if (auto ensured = ensure_recorder_locked(); !ensured) return ensured;
  const auto vad_ensure = clock.now() - t;

  t = clock.now();
  if (auto opened = recorder_->open_recorder(device); !opened) {
    LOG_WARN(kTarget, "Recorder open failed ({}); re-resolving device and retrying once", opened.error().message);
    // A cached device that was unplugged fails here; forget it so the retry
    // enumerates again (and falls back to the default when it is gone).
    clear_device_cache();
    device = resolve_input_device(app_, *device_cache_, settings);
    if (auto retried = recorder_->open_recorder(device); !retried) {
      return make_error("Failed to open recorder: {}", retried.error().message);
    }
  }
  const auto open = clock.now() - t;
  LOG_DEBUG(kTarget, "mic stream breakdown: device_resolve={} vad_ensure={} open={}", format_duration(device_resolve),
            format_duration(vad_ensure), format_duration(open));

  is_open_ = true;
  LOG_INFO(kTarget, "Microphone stream initialized in {}", format_duration(clock.now() - started));
  return {};
}

void AudioRecordingManager::stop_microphone_stream() {
  std::lock_guard open_lock(is_open_mutex_);
  if (!is_open_) return;
  std::lock_guard mute_lock(did_mute_mutex_);
  if (did_mute_) set_output_mute(false);
  did_mute_ = false;
  {
    std::lock_guard recorder_lock(recorder_mutex_);
    if (recorder_) {
      bool recording;
      {
        std::lock_guard lock(is_recording_mutex_);
        recording = is_recording_;
      }
      // A recording still running loses its samples: the worker is about to end.
      if (recording) (void)recorder_->stop_recorder();
      {
        std::lock_guard lock(is_recording_mutex_);
        is_recording_ = false;
      }
      recorder_->close_recorder();
    }
  }
  is_open_ = false;
  LOG_DEBUG(kTarget, "Microphone stream stopped");
}

Status AudioRecordingManager::ensure_recorder() {
  std::lock_guard lock(recorder_mutex_);
  return ensure_recorder_locked();
}

Status AudioRecordingManager::ensure_recorder_locked() {
  if (recorder_) return {};
  auto path = app_.platform().resources->resolve_resource(kVadModelResource);
  if (!path) return make_error("Failed to resolve VAD path: {}", path.error());

  auto silero = SileroVad::create(*path, kVadThreshold);
  if (!silero) return make_error("Failed to create SileroVad: {}", silero.error());
  auto detector = std::make_shared<SharedDetector>();
  detector->detector = std::make_unique<SmoothedVad>(std::move(silero).value(), kVadPrefillFrames,
                                                     kVadHangoverFrames, kVadOnsetFrames);

  auto recorder = std::make_unique<AudioRecorder>(app_.platform().audio, app_.clock_ptr(), options_.recorder_timings);
  recorder->with_vad(std::move(detector));

  recorder->with_level_callback([events = app_.platform().events, shown = hooks_.overlay_shown](const LevelVector& levels) {
    if (shown) emit_mic_level(levels, shown(), *events);
  });
  if (hooks_.on_samples) recorder->with_sample_callback(hooks_.on_samples);

  recorder_ = std::move(recorder);
  return {};
}

void AudioRecordingManager::clear_device_cache() { device_cache_->clear(); }

void AudioRecordingManager::set_output_mute(bool mute) {
  // Muting is a courtesy; a speaker that cannot be muted changes nothing.
  (void)app_.platform().audio->set_default_output_mute(mute);
}

// ---- recordings ------------------------------------------------------------------

Status AudioRecordingManager::try_start_recording(std::string_view binding_id, VadMode vad_mode) {
  std::lock_guard state_lock(state_mutex_);
  if (state_.kind != RecordingState::Kind::Idle) return Error{"Already recording"};

  if (microphone_mode() == MicrophoneMode::OnDemand) {
    // The stream this recording needs must not be closed by a pending lazy close.
    lazy_close_generation_.fetch_add(1);
    if (auto opened = start_microphone_stream(); !opened) {
      LOG_ERROR(kTarget, "Failed to open microphone stream: {}", opened.error());
      return opened;
    }
  }
  {
    std::lock_guard recorder_lock(recorder_mutex_);
    if (!recorder_) return Error{"Recorder not available"};
    if (!recorder_->start_recorder(vad_mode)) return Error{"Recorder not available"};
  }
  {
    std::lock_guard lock(is_recording_mutex_);
    is_recording_ = true;
  }
  state_ = RecordingState::recording(std::string(binding_id));
  LOG_DEBUG(kTarget, "Recording started for binding {}", binding_id);
  return {};
}

std::optional<std::vector<float>> AudioRecordingManager::stop_recording(std::string_view binding_id,
                                                                        std::uint64_t generation) {
  {
    std::lock_guard state_lock(state_mutex_);
    if (state_.kind != RecordingState::Kind::Recording || state_.binding_id != binding_id) return std::nullopt;
    state_ = RecordingState::stopping();
  }

  Clock& clock = app_.clock();
  const auto settings = settings::get_settings(app_);
  if (settings.extra_recording_buffer_ms > 0) {
    LOG_DEBUG(kTarget, "Extra recording buffer: sleeping {}ms before stopping", settings.extra_recording_buffer_ms);
    const auto tail = tail_duration(settings.extra_recording_buffer_ms);
    const auto began = clock.now();
    for (;;) {
      const auto elapsed = clock.now() - began;
      if (elapsed >= tail) break;
      if (stop_generation_.load() != generation) {
        LOG_DEBUG(kTarget, "Recording stop cancelled during extra buffer");
        break;
      }
      clock.sleep_for(std::min<Clock::Duration>(tail - elapsed, kTailSlice));
    }
  }

  std::vector<float> samples;
  {
    std::lock_guard recorder_lock(recorder_mutex_);
    if (recorder_) {
      // A recorder whose stream is closed has no worker; its stop fails at
      // once instead of waiting for samples that never come.
      if (auto stopped = recorder_->stop_recorder(); stopped) {
        samples = std::move(stopped).value();
      } else {
        LOG_ERROR(kTarget, "stop() failed: {}", stopped.error());
      }
    } else {
      LOG_ERROR(kTarget, "Recorder not available");
    }
  }
  {
    std::lock_guard lock(is_recording_mutex_);
    is_recording_ = false;
  }
  {
    // The stream is dealt with before a new start can run: a start that came
    // in between would otherwise see its stream closed under it.
    std::lock_guard state_lock(state_mutex_);
    state_ = RecordingState::idle();
    release_stream_after_recording();
  }

  if (stop_generation_.load() != generation) {
    LOG_DEBUG(kTarget, "Recording stop cancelled; discarding captured samples");
    return std::nullopt;
  }
  pad_short_recording(samples);
  return samples;
}

void AudioRecordingManager::cancel_recording() {
  stop_generation_.fetch_add(1);
  std::lock_guard state_lock(state_mutex_);
  switch (state_.kind) {
    case RecordingState::Kind::Idle:
      return;
    case RecordingState::Kind::Stopping:
      // The running stop sees the new generation, ends its tail and returns nothing.
      LOG_DEBUG(kTarget, "Cancellation requested while recording is stopping");
      return;
    case RecordingState::Kind::Recording:
      break;
  }
  state_ = RecordingState::idle();
  // `state` stays held until the stream is dealt with, so a new recording
  // cannot start in between and have its samples or its stream taken here.
  {
    std::lock_guard recorder_lock(recorder_mutex_);
    if (recorder_) (void)recorder_->stop_recorder();
  }
  {
    std::lock_guard lock(is_recording_mutex_);
    is_recording_ = false;
  }
  release_stream_after_recording();
}

void AudioRecordingManager::release_stream_after_recording() {
  if (microphone_mode() != MicrophoneMode::OnDemand) return;
  if (settings::get_settings(app_).lazy_stream_close) {
    schedule_lazy_close();
  } else {
    stop_microphone_stream();
  }
}

bool AudioRecordingManager::recording_in_progress() const {
  std::lock_guard lock(state_mutex_);
  return state_.kind != RecordingState::Kind::Idle;
}

void AudioRecordingManager::schedule_lazy_close() {
  const std::uint64_t generation = lazy_close_generation_.fetch_add(1) + 1;
  try {
    std::thread(&AudioRecordingManager::lazy_close_thread, weak_from_this(), app_.clock_ptr(), generation).detach();
  } catch (const std::system_error&) {
    // No thread to wait with: close now rather than leave the stream open for good.
    stop_microphone_stream();
  }
}

void AudioRecordingManager::lazy_close_thread(std::weak_ptr<AudioRecordingManager> manager,
                                              std::shared_ptr<Clock> clock, std::uint64_t generation) {
  clock->sleep_for(kLazyCloseDelay);
  auto self = manager.lock();
  if (!self) return;
  // `state` is held through the close, so no recording starts between the check and the close.
  std::lock_guard state_lock(self->state_mutex_);
  if (self->lazy_close_generation_.load() != generation || self->state_.kind != RecordingState::Kind::Idle) return;
  LOG_INFO(kTarget, "Closing idle microphone stream after {}", format_duration(kLazyCloseDelay));
  self->stop_microphone_stream();
}

void AudioRecordingManager::apply_mute_while_recording() {
  if (!settings::get_settings(app_).mute_while_recording) return;
  std::lock_guard open_lock(is_open_mutex_);
  std::lock_guard mute_lock(did_mute_mutex_);
  if (!is_open_) return;
  set_output_mute(true);
  did_mute_ = true;
  LOG_DEBUG(kTarget, "Mute applied");
}

void AudioRecordingManager::remove_mute() {
  std::lock_guard lock(did_mute_mutex_);
  if (!did_mute_) return;
  set_output_mute(false);
  did_mute_ = false;
  LOG_DEBUG(kTarget, "Mute removed");
}

// ---- commands ----------------------------------------------------------------------

Status AudioRecordingManager::update_microphone_mode(bool always_on) {
  settings::update_settings(app_, [&](settings::AppSettings& s) { s.always_on_microphone = always_on; });

  // `state` and `mode` are held for the whole switch, so no recording starts
  // or ends half-way through it under the old mode.
  std::lock_guard state_lock(state_mutex_);
  std::lock_guard mode_lock(mode_mutex_);
  if (mode_ == MicrophoneMode::OnDemand && always_on) {
    lazy_close_generation_.fetch_add(1);
    if (auto opened = start_microphone_stream(); !opened) {
      return make_error("Failed to update microphone mode: {}", opened.error());
    }
  } else if (mode_ == MicrophoneMode::AlwaysOn && !always_on) {
    // A recording in progress keeps the stream; its stop closes it under the new mode.
    if (state_.kind == RecordingState::Kind::Idle) {
      lazy_close_generation_.fetch_add(1);
      stop_microphone_stream();
    }
  }
  mode_ = always_on ? MicrophoneMode::AlwaysOn : MicrophoneMode::OnDemand;
  return {};
}

Status AudioRecordingManager::set_selected_microphone(std::string_view device_name) {
  settings::update_settings(app_, [&](settings::AppSettings& s) {
    if (device_name == "default") {
      s.selected_microphone.reset();
    } else {
      s.selected_microphone = std::string(device_name);
    }
  });
  clear_device_cache();
  if (is_stream_open()) {
    lazy_close_generation_.fetch_add(1);
    stop_microphone_stream();
    if (auto opened = start_microphone_stream(); !opened) {
      return make_error("Failed to update selected device: {}", opened.error());
    }
  }
  return {};
}

MicrophoneMode AudioRecordingManager::microphone_mode() const {
  std::lock_guard lock(mode_mutex_);
  return mode_;
}

bool AudioRecordingManager::is_stream_open() const {
  std::lock_guard lock(is_open_mutex_);
  return is_open_;
}

}  // namespace murmex::audio
