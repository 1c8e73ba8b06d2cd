// The recorder: one worker thread, started with the first open and kept until
// the recorder goes, that runs each open microphone stream in turn: it turns
// the capture callback's chunks into 30 ms frames of 16 kHz mono audio, feeds
// the level meter, keeps the frames of one recording (filtered through the
// voice-activity detector when asked) and hands them back at the stop.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/capture_stream.h"
#include "audio/vad.h"
#include "audio/visualizer.h"
#include "common/channel.h"
#include "common/clock.h"
#include "common/expected.h"
#include "common/result.h"
#include "platform/audio.h"

namespace murmex::audio {

// How a recording filters its frames through the detector.
enum class VadMode : std::uint8_t { Off = 0, Normal = 1, Streaming = 2 };

// The detector shared between its owner and the recorder worker; every call
// sequence on it happens under `mutex`.
struct SharedDetector {
  std::mutex mutex;
  std::unique_ptr<VoiceActivityDetector> detector;
};

// Why a microphone could not be opened.
enum class RecorderErrorKind { NotFound, PermissionDenied, Other };

struct RecorderError {
  RecorderErrorKind kind = RecorderErrorKind::Other;
  std::string message;
};

// The outcome of open_recorder: nothing, or the error with its kind.
using OpenStatus = Expected<void, RecorderError>;

// Called on the worker thread: once per completed level vector, and once per
// kept run of samples with its speech flag.
using LevelCallback = std::function<void(const LevelVector& levels)>;
using SampleCallback = std::function<void(std::span<const float> samples, bool speech)>;
// Called on the sound system's thread when the running stream reports an
// error (its device went away); it must not wait for the recorder.
using StreamErrorCallback = std::function<void(const std::string& message)>;

// Waits of the worker. Production uses the defaults; tests shorten them.
struct RecorderTimings {
  // How long a stop waits for each further chunk before it gives up on the
  // capture callback's end-of-stream marker.
  std::chrono::nanoseconds end_of_stream_wait = std::chrono::seconds(2);
  // How long the worker waits for audio before it takes pending commands
  // anyway, so a device that stops delivering cannot hold up a stop or a
  // shutdown.
  std::chrono::nanoseconds audio_wait = std::chrono::milliseconds(250);
};

class AudioRecorder {
 public:
  // `host` supplies the default capture device; `clock` the instants of the
  // timing records.
  AudioRecorder(std::shared_ptr<platform::AudioHost> host, std::shared_ptr<Clock> clock,
                RecorderTimings timings = {});
  // Closes the recorder when it is still open, and joins its worker.
  ~AudioRecorder();
  AudioRecorder(const AudioRecorder&) = delete;
  AudioRecorder& operator=(const AudioRecorder&) = delete;

  // Builder steps, before open_recorder. with_vad sets the hangovers to 15
  // frames for normal and 90 for streaming recordings.
  AudioRecorder& with_vad(std::shared_ptr<SharedDetector> detector);
  AudioRecorder& with_level_callback(LevelCallback callback);
  AudioRecorder& with_sample_callback(SampleCallback callback);
  AudioRecorder& with_stream_error_callback(StreamErrorCallback callback);

  // Opens a stream on `device` (the system's default capture device when
  // null) on the worker, started now unless it runs already, and waits until
  // the stream runs or failed. Success at once, and the device ignored, when
  // the recorder is already open with a live stream; a stream that has ended
  // is cleared away and a new one opened. With `recording`, a recording in
  // that mode begins as well: on a new stream it takes the stream's very
  // first chunk; on an open one it is start_recorder. The callbacks and the
  // detector are those set before the first open.
  OpenStatus open_recorder(std::shared_ptr<platform::AudioEndpoint> device,
                           std::optional<VadMode> recording = std::nullopt);
  // Asks the worker to begin a recording in `mode`; does not wait. Success
  // without sending anything when the recorder is not open.
  Status start_recorder(VadMode mode);
  // Ends the recording and returns its kept samples; waits for the worker.
  // Fails at once when the recorder is not open.
  Result<std::vector<float>> stop_recorder();
  // Ends the stream and waits until it is gone; the worker stays for the
  // next open, as do the detector, callbacks and the remembered input format.
  void close_recorder();

  bool is_open() const;
  // Open, and its stream still running: false once the stream has ended on
  // its own (it failed, a callback threw), when the recorder stays open in
  // name only until it is closed or opened again.
  bool worker_alive() const;
  // The input format remembered for the last device opened by name.
  const std::shared_ptr<InputConfigCache>& input_config_cache() const { return input_config_cache_; }

 private:
  struct Worker;
  friend struct RecorderTestPeer;  // lets tests line up a stop with the audio that follows it

  // close_recorder with lifecycle_mutex_ held.
  void close_locked();
  // With lifecycle_mutex_ held: starts the worker unless it runs; ends it.
  Status ensure_worker_locked();
  void end_worker_locked();
  // The first half of stop_recorder: sends Stop and returns where the reply comes.
  Result<ReplyReceiver<std::vector<float>>> send_stop();

  std::shared_ptr<platform::AudioHost> host_;
  std::shared_ptr<Clock> clock_;
  RecorderTimings timings_;
  std::shared_ptr<SharedDetector> vad_;
  std::size_t hangover_normal_ = 15;
  std::size_t hangover_streaming_ = 90;
  std::shared_ptr<LevelCallback> level_callback_;
  std::shared_ptr<SampleCallback> sample_callback_;
  std::shared_ptr<StreamErrorCallback> stream_error_callback_;
  std::shared_ptr<InputConfigCache> input_config_cache_ = std::make_shared<InputConfigCache>();

  // Serialises open_recorder and close_recorder, which wait for the worker;
  // taken before mutex_, which is only ever held briefly.
  std::mutex lifecycle_mutex_;
  mutable std::mutex mutex_;  // guards the open state below
  std::unique_ptr<Worker> worker_;
  bool open_ = false;
  std::shared_ptr<platform::AudioEndpoint> device_;
};

}  // namespace murmex::audio
