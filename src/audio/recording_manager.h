// The one owner of the dictation microphone: opens and closes the input stream
// on the right device, creates the recorder with its voice-activity detector
// once, mutes the speakers while recording, and runs the recordings of
// dictation (start, stop with an extra tail, cancel, lazy close of the stream).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio_format.h"
#include "audio/named_cache.h"
#include "audio/recorder.h"
#include "common/change_notice.h"
#include "common/clock.h"
#include "common/result.h"
#include "platform/audio.h"
#include "settings/app_settings.h"
#include "app_context/app_handle.h"

namespace murmex::audio {

inline constexpr std::string_view kAudioManagerLogTarget = "murmex_app_lib::managers::audio";
inline constexpr std::string_view kVadModelResource = "resources/models/silero_vad_v4.onnx";

// A recording shorter than this (but not empty) is padded with silence...
inline constexpr std::size_t kShortRecordingSamples = kSampleRate;
// ...up to this length, so the speech engines always get at least 1.25 s.
inline constexpr std::size_t kPaddedRecordingSamples = 20'000;
// How long an on-demand stream stays open after a recording with lazy close on.
inline constexpr Clock::Duration kLazyCloseDelay = std::chrono::seconds(30);
// The extra tail of a stop is slept in slices this long, so a cancellation ends it quickly.
inline constexpr Clock::Duration kTailSlice = std::chrono::milliseconds(25);

enum class MicrophoneMode { AlwaysOn, OnDemand };

struct RecordingState {
  enum class Kind { Idle, Recording, Stopping };
  Kind kind = Kind::Idle;
  std::string binding_id;  // who started the recording; set while Recording

  static RecordingState idle() { return {}; }
  static RecordingState recording(std::string binding_id) { return {Kind::Recording, std::move(binding_id)}; }
  static RecordingState stopping() { return {Kind::Stopping, {}}; }
};

// The microphone last found by name, so an on-demand open does not enumerate
// the devices every time. Shared with the microphone test.
using DeviceCache = NamedCache<std::shared_ptr<platform::AudioEndpoint>>;

// The input device to open for `settings`: the selected microphone when a
// device of exactly that name exists (cached in `cache`), otherwise null,
// meaning the system's default capture device.
std::shared_ptr<platform::AudioEndpoint> resolve_input_device(const AppHandle& app, DeviceCache& cache,
                                                              const settings::AppSettings& settings);

// Pads a recording of 1 to 15,999 samples with zeros to exactly 20,000; an
// empty one and one of 16,000 or more stay as they are.
void pad_short_recording(std::vector<float>& samples);

// What the layers above connect to the manager: where every kept run of 16 kHz
// samples goes (the live transcription stream), and whether the recording
// overlay is shown, so level bars are only sent while someone can see them.
// Either may be empty: no samples are forwarded, no levels are sent.
struct RecordingHooks {
  std::function<void(std::span<const float> samples, bool speech)> on_samples;
  std::function<bool()> overlay_shown;
  // The microphone's stream reported an error: its device went away. Called
  // on the sound system's thread, where nothing may wait for the manager.
  std::function<void(const std::string& message)> on_stream_error;
};

struct RecordingManagerOptions {
  // The recorder's waits; production keeps the defaults, tests shorten them.
  RecorderTimings recorder_timings{};
};

// One mutex, `mutex_`, guards every field of the manager: the recording
// state, the mode, whether the stream is open, whether the manager muted the
// speakers, the recorder slot, the recording flag and the pending lazy close.
// Lock order: `mutex_` first; below it, taken while it is held and never the
// other way round, the device cache's own mutex (the cache is shared with the
// microphone test, which takes it without `mutex_`), then the recorder's own
// locks and its detector's (taken inside the recorder), then the clock's.
// `stop_generation_` is an atomic, read and increased without the lock.
// `changes_` may tell its observers with `mutex_` held.
//
// A start holds `mutex_` while it opens the stream; stop, cancellation, the
// lazy close and the mode switch hold it while they close the stream, so no
// recording starts in between and finds its stream closed under it. A stop
// lets go of it for its tail and while the recorder drains, so whether a
// recording is in progress can be asked meanwhile (it is: the state is
// Stopping).
class AudioRecordingManager : public std::enable_shared_from_this<AudioRecordingManager> {
 public:
  using Options = RecordingManagerOptions;

  // Reads the settings; with the always-on microphone the stream is opened at
  // once, and a failure there is "Failed to initialize recording manager".
  static Result<std::shared_ptr<AudioRecordingManager>> create(const AppHandle& app,
                                                               RecordingHooks hooks,
                                                               Options options = {});

  AudioRecordingManager(const AudioRecordingManager&) = delete;
  AudioRecordingManager& operator=(const AudioRecordingManager&) = delete;
  // Cancels a pending lazy close.
  ~AudioRecordingManager();

  // ---- the stream
  // Opens the recorder's stream on the resolved device (one retry on the
  // default path after a failed open). Success at once when it is open.
  Status start_microphone_stream();
  // Closes the stream, unmuting first and dropping a running recording's samples.
  void stop_microphone_stream();
  // Creates the recorder and its detector the first time; later calls do nothing.
  Status ensure_recorder();
  void clear_device_cache();

  // ---- recordings
  Status try_start_recording(std::string_view binding_id, VadMode vad_mode);
  std::uint64_t current_stop_generation() const { return stop_generation_.load(); }
  // The samples of the recording `binding_id` started, or nothing when another
  // binding owns the recording or a cancellation came after `generation` was read.
  // The extra tail and the stream's lazy or prompt close follow `settings`
  // (a dictation's own snapshot), or the stored ones without.
  std::optional<std::vector<float>> stop_recording(std::string_view binding_id, std::uint64_t generation,
                                                   const settings::AppSettings& settings);
  std::optional<std::vector<float>> stop_recording(std::string_view binding_id, std::uint64_t generation);
  void cancel_recording();
  // Also true while a stop is finishing.
  bool recording_in_progress() const;
  // Told whenever recording_in_progress() may have changed.
  ChangeNotice& changes() { return changes_; }
  // Closes the stream 30 s from now (a timer on the app's clock) unless
  // something else happened by then.
  void schedule_lazy_close();
  void apply_mute_while_recording();
  void remove_mute();

  // ---- commands of the settings page
  Status update_microphone_mode(bool always_on);
  Status set_selected_microphone(std::string_view device_name);

  DeviceCache& device_cache() const { return *device_cache_; }

 private:
  AudioRecordingManager(const AppHandle& app, RecordingHooks hooks,
                        MicrophoneMode mode, Options options);
  // The operations below expect `mutex_` to be held by the caller.
  // With `recording`, a recording in that mode begins with the stream.
  Status start_stream_locked(std::optional<VadMode> recording = std::nullopt);
  void stop_stream_locked();
  Status ensure_recorder_locked();
  void set_output_mute_locked(bool mute);
  // After a recording ended: close now, or later with `lazy_close`, in on-demand mode.
  void release_stream_after_recording_locked(bool lazy_close);
  void schedule_lazy_close_locked();
  // Voids a pending lazy close: a timer already running finds its generation outdated.
  void void_lazy_close_locked();
  // The lazy-close timer: closes the stream if `generation` is still current and nothing records.
  void close_if_idle(std::uint64_t generation);

  AppHandle app_;
  Options options_;
  RecordingHooks hooks_;
  std::shared_ptr<DeviceCache> device_cache_ = std::make_shared<DeviceCache>();

  mutable std::mutex mutex_;
  RecordingState state_;
  MicrophoneMode mode_;
  bool is_open_ = false;
  bool did_mute_ = false;
  std::unique_ptr<AudioRecorder> recorder_;  // never emptied once filled
  bool is_recording_ = false;
  std::uint64_t lazy_close_generation_ = 0;
  std::optional<Clock::TimerId> lazy_close_timer_;

  std::atomic<std::uint64_t> stop_generation_{0};
  ChangeNotice changes_;
};

}  // namespace murmex::audio
