#include "audio/recording_manager.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <span>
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

std::shared_ptr<platform::AudioEndpoint> resolve_input_device(const AppHandle& app, DeviceCache& cache,
                                                              const settings::AppSettings& settings) {
  Clock& clock = app.clock();
  if (settings.clamshell_microphone) {
    // The platform offers no lid sensor (Windows answers "open" at no cost
    // too), so the clamshell microphone never takes effect; the check is only
    // timed for the log.
    const auto began = clock.now();
    const bool clamshell = false;
    LOG_DEBUG(kAudioManagerLogTarget, "device resolve: clamshell_check={} (clamshell={})", format_duration(clock.now() - began),
              clamshell);
  }
  if (!settings.selected_microphone) {
    LOG_DEBUG(kAudioManagerLogTarget, "device resolve: no mic configured -> system default");
    return nullptr;
  }
  const std::string& wanted = *settings.selected_microphone;
  if (auto cached = cache.lookup(wanted)) {
    LOG_DEBUG(kAudioManagerLogTarget, "device resolve: cache hit for '{}'", wanted);
    return *cached;
  }

  const auto began = clock.now();
  std::shared_ptr<platform::AudioEndpoint> found;
  auto devices = list_input_devices(*app.platform().audio);
  if (!devices) {
    LOG_DEBUG(kAudioManagerLogTarget, "Failed to list devices, using default: {}", devices.error());
  } else {
    // Exact, case-sensitive match: two devices can differ only in case.
    auto it = std::find_if(devices->begin(), devices->end(), [&](const DeviceEntry& d) { return d.name == wanted; });
    if (it != devices->end()) found = it->device;
  }
  LOG_DEBUG(kAudioManagerLogTarget, "device resolve: enumerate={} (found={})", format_duration(clock.now() - began), found != nullptr);
  if (found) cache.store(wanted, found);
  return found;
}

void pad_short_recording(std::vector<float>& samples) {
  if (!samples.empty() && samples.size() < kShortRecordingSamples) samples.resize(kPaddedRecordingSamples, 0.0f);
}

// ---- creation ------------------------------------------------------------------

AudioRecordingManager::AudioRecordingManager(const AppHandle& app, RecordingHooks hooks, MicrophoneMode mode,
                                             Options options)
    : app_(app), options_(options), hooks_(std::move(hooks)), mode_(mode) {}

AudioRecordingManager::~AudioRecordingManager() {
  if (lazy_close_timer_) app_.clock().cancel(*lazy_close_timer_);
}

Result<std::shared_ptr<AudioRecordingManager>> AudioRecordingManager::create(const AppHandle& app, RecordingHooks hooks,
                                                                            Options options) {
  const auto settings = settings::get_settings(app);
  const MicrophoneMode mode = settings.always_on_microphone ? MicrophoneMode::AlwaysOn : MicrophoneMode::OnDemand;
  std::shared_ptr<AudioRecordingManager> manager(new AudioRecordingManager(app, std::move(hooks), mode, options));
  // The caller names the failure ("Failed to initialize recording manager: ");
  // what is said here is its cause.
  if (mode == MicrophoneMode::AlwaysOn) {
    if (auto started = manager->start_microphone_stream(); !started) return std::move(started).take_error();
  }
  return manager;
}

// ---- the stream ------------------------------------------------------------------

Status AudioRecordingManager::start_microphone_stream() {
  std::lock_guard lock(mutex_);
  return start_stream_locked();
}

Status AudioRecordingManager::start_stream_locked(std::optional<VadMode> recording) {
  Clock& clock = app_.clock();
  if (is_open_) {
    if (recorder_ && recorder_->worker_alive()) {
      LOG_DEBUG(kAudioManagerLogTarget, "Microphone stream already active");
      if (recording && !recorder_->start_recorder(*recording)) return Error{"Recorder not available"};
      return {};
    }
    // The worker ended on its own (its stream failed, a callback threw): the
    // stream only looks open, and every recording would be refused from now
    // on. Close what is left of it and open it again.
    LOG_WARN(kAudioManagerLogTarget, "Microphone worker has stopped; reopening the stream");
    stop_stream_locked();
  }
  const auto started = clock.now();
  did_mute_ = false;

  const auto settings = settings::get_settings(app_);
  auto t = clock.now();
  auto device = resolve_input_device(app_, *device_cache_, settings);
  const auto device_resolve = clock.now() - t;

  t = clock.now();
  if (auto ensured = ensure_recorder_locked(); !ensured) return ensured;
  const auto vad_ensure = clock.now() - t;

  t = clock.now();
  if (auto opened = recorder_->open_recorder(device, recording); !opened) {
    LOG_WARN(kAudioManagerLogTarget, "Recorder open failed ({}); re-resolving device and retrying once", opened.error().message);
    // A cached device that was unplugged fails here; forget it so the retry
    // enumerates again (and falls back to the default when it is gone).
    clear_device_cache();
    device = resolve_input_device(app_, *device_cache_, settings);
    if (auto retried = recorder_->open_recorder(device, recording); !retried) {
      return make_error("Failed to open recorder: {}", retried.error().message);
    }
  }
  const auto open = clock.now() - t;
  LOG_DEBUG(kAudioManagerLogTarget, "mic stream breakdown: device_resolve={} vad_ensure={} open={}", format_duration(device_resolve),
            format_duration(vad_ensure), format_duration(open));

  is_open_ = true;
  LOG_INFO(kAudioManagerLogTarget, "Microphone stream initialized in {}", format_duration(clock.now() - started));
  return {};
}

void AudioRecordingManager::stop_microphone_stream() {
  std::lock_guard lock(mutex_);
  stop_stream_locked();
}

void AudioRecordingManager::stop_stream_locked() {
  if (!is_open_) return;
  if (did_mute_) set_output_mute_locked(false);
  did_mute_ = false;
  if (recorder_) {
    // A recording still running loses its samples: the worker is about to end.
    if (is_recording_) (void)recorder_->stop_recorder();
    is_recording_ = false;
    recorder_->close_recorder();
  }
  is_open_ = false;
  LOG_DEBUG(kAudioManagerLogTarget, "Microphone stream stopped");
}

Status AudioRecordingManager::ensure_recorder() {
  std::lock_guard lock(mutex_);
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
  if (hooks_.on_stream_error) recorder->with_stream_error_callback(hooks_.on_stream_error);

  recorder_ = std::move(recorder);
  return {};
}

void AudioRecordingManager::clear_device_cache() { device_cache_->clear(); }

void AudioRecordingManager::set_output_mute_locked(bool mute) {
  // Muting is a courtesy; a speaker that cannot be muted changes nothing.
  (void)app_.platform().audio->set_default_output_mute(mute);
}

// ---- recordings ------------------------------------------------------------------

Status AudioRecordingManager::try_start_recording(std::string_view binding_id, VadMode vad_mode) {
  std::lock_guard lock(mutex_);
  if (state_.kind != RecordingState::Kind::Idle) return Error{"Already recording"};

  // On demand the stream opens for the recording; an open stream whose worker
  // has died is opened again in either mode.
  const bool worker_died = is_open_ && recorder_ && !recorder_->worker_alive();
  const bool opens = mode_ == MicrophoneMode::OnDemand || worker_died;
  if (opens) {
    // The stream this recording needs must not be closed by a pending lazy close.
    void_lazy_close_locked();
    // The recording begins with the stream: what the device delivers first
    // (audio it held, or a chunk that comes before a start sent after the
    // open) is the start of the user's words.
    if (auto opened = start_stream_locked(vad_mode); !opened) {
      LOG_ERROR(kAudioManagerLogTarget, "Failed to open microphone stream: {}", opened.error());
      return opened;
    }
  }
  if (!recorder_) return Error{"Recorder not available"};
  if (!opens && !recorder_->start_recorder(vad_mode)) return Error{"Recorder not available"};
  is_recording_ = true;
  state_ = RecordingState::recording(std::string(binding_id));
  changes_.notify();
  LOG_DEBUG(kAudioManagerLogTarget, "Recording started for binding {}", binding_id);
  return {};
}

std::optional<std::vector<float>> AudioRecordingManager::stop_recording(std::string_view binding_id,
                                                                        std::uint64_t generation) {
  return stop_recording(binding_id, generation, settings::get_settings(app_));
}

std::optional<std::vector<float>> AudioRecordingManager::stop_recording(std::string_view binding_id,
                                                                        std::uint64_t generation,
                                                                        const settings::AppSettings& settings) {
  AudioRecorder* recorder = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (state_.kind != RecordingState::Kind::Recording || state_.binding_id != binding_id) return std::nullopt;
    state_ = RecordingState::stopping();
    // Never emptied once filled, so the pointer stays good without the lock.
    recorder = recorder_.get();
  }

  Clock& clock = app_.clock();
  if (settings.extra_recording_buffer_ms > 0) {
    LOG_DEBUG(kAudioManagerLogTarget, "Extra recording buffer: sleeping {}ms before stopping", settings.extra_recording_buffer_ms);
    const auto tail = tail_duration(settings.extra_recording_buffer_ms);
    const auto began = clock.now();
    for (;;) {
      const auto elapsed = clock.now() - began;
      if (elapsed >= tail) break;
      if (stop_generation_.load() != generation) {
        LOG_DEBUG(kAudioManagerLogTarget, "Recording stop cancelled during extra buffer");
        break;
      }
      clock.sleep_for(std::min<Clock::Duration>(tail - elapsed, kTailSlice));
    }
  }

  // The recorder is safe to stop while a stream change closes it meanwhile:
  // its worker answers the stop before it takes the shutdown, and a recorder
  // without a worker fails at once instead of waiting for samples.
  std::vector<float> samples;
  if (recorder) {
    if (auto stopped = recorder->stop_recorder(); stopped) {
      samples = std::move(stopped).value();
    } else {
      LOG_ERROR(kAudioManagerLogTarget, "stop() failed: {}", stopped.error());
    }
  } else {
    LOG_ERROR(kAudioManagerLogTarget, "Recorder not available");
  }
  {
    // The stream is dealt with before a new start can run: a start that came
    // in between would otherwise see its stream closed under it.
    std::lock_guard lock(mutex_);
    is_recording_ = false;
    state_ = RecordingState::idle();
    release_stream_after_recording_locked(settings.lazy_stream_close);
  }
  changes_.notify();

  if (stop_generation_.load() != generation) {
    LOG_DEBUG(kAudioManagerLogTarget, "Recording stop cancelled; discarding captured samples");
    return std::nullopt;
  }
  pad_short_recording(samples);
  return samples;
}

void AudioRecordingManager::cancel_recording() {
  stop_generation_.fetch_add(1);
  std::lock_guard lock(mutex_);
  switch (state_.kind) {
    case RecordingState::Kind::Idle:
      return;
    case RecordingState::Kind::Stopping:
      // The running stop sees the new generation, ends its tail and returns nothing.
      LOG_DEBUG(kAudioManagerLogTarget, "Cancellation requested while recording is stopping");
      return;
    case RecordingState::Kind::Recording:
      break;
  }
  // The lock stays held until the stream is dealt with, so a new recording
  // cannot start in between and have its samples or its stream taken here.
  state_ = RecordingState::idle();
  if (recorder_) (void)recorder_->stop_recorder();
  is_recording_ = false;
  release_stream_after_recording_locked(settings::get_settings(app_).lazy_stream_close);
  changes_.notify();
}

void AudioRecordingManager::release_stream_after_recording_locked(bool lazy_close) {
  if (mode_ != MicrophoneMode::OnDemand) return;
  if (lazy_close) {
    schedule_lazy_close_locked();
  } else {
    stop_stream_locked();
  }
}

bool AudioRecordingManager::recording_in_progress() const {
  std::lock_guard lock(mutex_);
  return state_.kind != RecordingState::Kind::Idle;
}

void AudioRecordingManager::schedule_lazy_close() {
  std::lock_guard lock(mutex_);
  schedule_lazy_close_locked();
}

void AudioRecordingManager::schedule_lazy_close_locked() {
  void_lazy_close_locked();
  const std::uint64_t generation = lazy_close_generation_;
  // The timer holds the manager only weakly: a manager that has gone away is left alone.
  lazy_close_timer_ = app_.clock().schedule(kLazyCloseDelay, [weak = weak_from_this(), generation] {
    if (auto self = weak.lock()) self->close_if_idle(generation);
  });
}

void AudioRecordingManager::void_lazy_close_locked() {
  ++lazy_close_generation_;
  if (lazy_close_timer_) app_.clock().cancel(*lazy_close_timer_);
  lazy_close_timer_.reset();
}

void AudioRecordingManager::close_if_idle(std::uint64_t generation) {
  // The lock is held through the close, so no recording starts between the check and the close.
  std::lock_guard lock(mutex_);
  if (lazy_close_generation_ != generation || state_.kind != RecordingState::Kind::Idle) return;
  lazy_close_timer_.reset();
  LOG_INFO(kAudioManagerLogTarget, "Closing idle microphone stream after {}", format_duration(kLazyCloseDelay));
  stop_stream_locked();
}

void AudioRecordingManager::apply_mute_while_recording() {
  if (!settings::get_settings(app_).mute_while_recording) return;
  std::lock_guard lock(mutex_);
  if (!is_open_) return;
  set_output_mute_locked(true);
  did_mute_ = true;
  LOG_DEBUG(kAudioManagerLogTarget, "Mute applied");
}

void AudioRecordingManager::remove_mute() {
  std::lock_guard lock(mutex_);
  if (!did_mute_) return;
  set_output_mute_locked(false);
  did_mute_ = false;
  LOG_DEBUG(kAudioManagerLogTarget, "Mute removed");
}

// ---- commands ----------------------------------------------------------------------

Status AudioRecordingManager::update_microphone_mode(bool always_on) {
  // Stored first: a mode the file refused is answered as an error, with the
  // microphone left as it was.
  auto stored = settings::save_settings(app_, [&](settings::AppSettings& s) { s.always_on_microphone = always_on; });
  if (!stored) return stored;

  // Held for the whole switch, so no recording starts or ends half-way
  // through it under the old mode.
  std::lock_guard lock(mutex_);
  if (mode_ == MicrophoneMode::OnDemand && always_on) {
    void_lazy_close_locked();
    if (auto opened = start_stream_locked(); !opened) {
      return make_error("Failed to update microphone mode: {}", opened.error());
    }
  } else if (mode_ == MicrophoneMode::AlwaysOn && !always_on) {
    // A recording in progress keeps the stream; its stop closes it under the new mode.
    if (state_.kind == RecordingState::Kind::Idle) {
      void_lazy_close_locked();
      stop_stream_locked();
    }
  }
  mode_ = always_on ? MicrophoneMode::AlwaysOn : MicrophoneMode::OnDemand;
  return {};
}

Status AudioRecordingManager::set_selected_microphone(std::string_view device_name) {
  auto stored = settings::save_settings(app_, [&](settings::AppSettings& s) {
    if (device_name == "default") {
      s.selected_microphone.reset();
    } else {
      s.selected_microphone = std::string(device_name);
    }
  });
  if (!stored) return stored;
  clear_device_cache();
  std::lock_guard lock(mutex_);
  if (is_open_) {
    void_lazy_close_locked();
    stop_stream_locked();
    if (auto opened = start_stream_locked(); !opened) {
      return make_error("Failed to update selected device: {}", opened.error());
    }
  }
  return {};
}

}  // namespace murmex::audio
