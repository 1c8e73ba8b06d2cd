#include "audio/recorder.h"

#include <atomic>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "audio/audio_format.h"
#include "audio/access_denied.h"
#include "audio/frame_resampler.h"
#include "common/log.h"
#include "common/number_format.h"
#include "common/thread.h"

namespace murmex::audio {

namespace detail {

// A message on a worker's command channel.
struct RecorderCommand {
  enum class Kind { Open, Start, Stop, Close, Shutdown };

  Kind kind = Kind::Shutdown;
  std::shared_ptr<platform::AudioEndpoint> device;  // Open
  std::optional<VadMode> recording;                 // Open: a recording that begins with the stream
  VadMode mode = VadMode::Normal;                   // Start
  Clock::TimePoint sent_at{};                       // Start, Open
  ReplySender<std::vector<float>> reply;            // Stop
  ReplySender<Status> done;                         // Open: the stream runs or failed; Close: it is gone
};

}  // namespace detail

namespace {

using Command = detail::RecorderCommand;

constexpr const char* kSendFailed = "sending on a closed channel";
constexpr const char* kReceiveFailed = "receiving on a closed channel";
constexpr std::uint32_t kFrameRate = kSampleRate;
constexpr std::chrono::milliseconds kFrameDuration{30};
// The most frames a step takes from a backlog (about two seconds): enough for
// the detector's batches to pay, few enough that commands are not held up long.
constexpr std::size_t kMaxStepFrames = 64;

Command start_command(VadMode mode, Clock& clock) {
  Command command;
  command.kind = Command::Kind::Start;
  command.mode = mode;
  command.sent_at = clock.now();
  return command;
}

// What a worker shares with its recorder, handed over once when its thread
// starts; every stream it opens takes its settings from here.
struct WorkerSetup {
  Receiver<Command> commands;
  std::shared_ptr<InputConfigCache> cache;
  std::shared_ptr<SharedDetector> vad;
  std::size_t hangover_normal = 15;
  std::size_t hangover_streaming = 90;
  std::shared_ptr<LevelCallback> level_callback;
  std::shared_ptr<SampleCallback> sample_callback;
  std::shared_ptr<StreamErrorCallback> stream_error_callback;
  std::shared_ptr<Clock> clock;
  RecorderTimings timings;
  // Set while a stream runs; cleared when it ends, on request or on its own.
  std::shared_ptr<std::atomic<bool>> streaming;
};

// Why a stream's loop returned.
enum class StreamEnd { Closed, Shutdown, Lost };

// One open stream's loop and all recording state; lives on the worker thread
// only, so none of it needs a lock.
class Consumer {
 public:
  Consumer(WorkerSetup& setup, Receiver<AudioChunk> samples, std::uint32_t sample_rate, FrameResampler resampler,
           std::shared_ptr<std::atomic<bool>> end_of_stream_requested, Clock::TimePoint stream_started)
      : setup_(setup),
        samples_(std::move(samples)),
        sample_rate_(sample_rate),
        resampler_(std::move(resampler)),
        visualizer_(sample_rate),
        end_of_stream_requested_(std::move(end_of_stream_requested)),
        stream_started_(stream_started) {}

  // Returns on Close or Shutdown, or when the capture callback is gone. A
  // Close's acknowledgement is left in `close_done` for the caller to send
  // once the stream is gone.
  StreamEnd run(ReplySender<Status>& close_done) {
    for (;;) {
      auto [chunk, status] = samples_.recv_timeout(setup_.timings.audio_wait);
      if (!chunk && status == RecvError::Disconnected) return StreamEnd::Lost;
      // Without a chunk the wait ran out: the device is quiet or stalled, and
      // pending commands are taken with nothing in flight, so a stop or a
      // close never waits on audio that may not come.
      std::optional<AudioChunk> in_flight = std::move(chunk);
      for (;;) {
        auto [command, command_status] = setup_.commands.try_recv();
        if (!command) {
          if (command_status == RecvError::Disconnected) return StreamEnd::Shutdown;
          break;
        }
        switch (command->kind) {
          case Command::Kind::Start:
            start(command->mode, command->sent_at);
            break;
          case Command::Kind::Stop:
            stop(in_flight, std::move(command->reply));
            break;
          case Command::Kind::Open:
            // The recorder opens only a closed stream; a stray open is refused, not obeyed.
            (void)command->done.send(Error{"The microphone stream is already open"});
            break;
          case Command::Kind::Close:
            end_of_stream_requested_->store(true, std::memory_order_release);
            close_done = std::move(command->done);
            return StreamEnd::Closed;
          case Command::Kind::Shutdown:
            end_of_stream_requested_->store(true, std::memory_order_release);
            return StreamEnd::Shutdown;
        }
      }
      // A marker left over from a stop that had already given up on it is ignored.
      if (in_flight && !in_flight->is_end_of_stream()) {
        process(in_flight->samples);
        if (filtering()) take_backlog();
        handle_pending(recording_, mode_);
      }
    }
  }

  void start(VadMode mode, Clock::TimePoint sent_at) {
    LOG_DEBUG(kRecorderLogTarget, "Cmd::Start processed {} after send; capture begins with the in-flight chunk",
              format_duration(setup_.clock->now() - sent_at));
    capture_started_at_ = setup_.clock->now();
    end_of_stream_requested_->store(false, std::memory_order_release);
    buffer_.clear();
    visualizer_.reset();
    recording_ = true;
    mode_ = mode;
    if (mode != VadMode::Off && setup_.vad) {
      std::lock_guard lock(setup_.vad->mutex);
      if (auto& detector = setup_.vad->detector) {
        detector->set_hangover_frames(mode == VadMode::Streaming ? setup_.hangover_streaming
                                                                 : setup_.hangover_normal);
        detector->reset();
      }
    }
  }

 private:
  // The end-of-stream handshake: everything the callback sent before it saw
  // the request belongs to the recording; it answers with one marker and then
  // discards audio until the request is withdrawn.
  void stop(std::optional<AudioChunk>& in_flight, ReplySender<std::vector<float>> reply) {
    end_of_stream_requested_->store(true, std::memory_order_release);
    // The meter is not fed here: these chunks belong to the recording's tail.
    auto keep = [this](std::span<const float> frame) { pending_.insert(pending_.end(), frame.begin(), frame.end()); };
    if (in_flight && !in_flight->is_end_of_stream()) resampler_.push(in_flight->samples, keep);
    in_flight.reset();
    for (;;) {
      std::optional<AudioChunk> chunk = samples_.try_recv().first;
      if (!chunk) {
        // Nothing more queued: what was taken is scored while the rest comes.
        handle_pending(true, mode_);
        chunk = samples_.recv_timeout(setup_.timings.end_of_stream_wait).first;
        if (!chunk) {
          LOG_WARN(kRecorderLogTarget, "Timed out waiting for EndOfStream from audio callback");
          break;
        }
      }
      if (chunk->is_end_of_stream()) break;
      resampler_.push(chunk->samples, keep);
      if (pending_.size() >= kMaxStepFrames * resampler_.frame_samples()) handle_pending(true, mode_);
    }
    resampler_.finish(keep);
    handle_pending(true, mode_);
    // Capture resumes before the reply goes out, so audio that follows a
    // returned stop_recorder reaches the worker (and the meter) again.
    end_of_stream_requested_->store(false, std::memory_order_release);
    recording_ = false;
    (void)reply.send(std::exchange(buffer_, {}));
  }

  void process(const std::vector<float>& samples) {
    const double duration_ms = static_cast<double>(samples.size()) * 1000.0 / sample_rate_;
    if (!first_audio_logged_) {
      LOG_DEBUG(kRecorderLogTarget, "first audio chunk arrived {} after stream start ({:.1f}ms of audio)",
                format_duration(setup_.clock->now() - stream_started_), duration_ms);
    }
    if (auto levels = visualizer_.feed(samples); levels && setup_.level_callback) (*setup_.level_callback)(*levels);
    // Frames outside a recording are dropped, as handle_frame would.
    resampler_.push(samples, [this](std::span<const float> frame) {
      if (recording_) pending_.insert(pending_.end(), frame.begin(), frame.end());
    });
    if (recording_) {
      if (capture_started_at_) {
        LOG_DEBUG(kRecorderLogTarget, "first captured chunk ({:.1f}ms of audio) processed {} after Cmd::Start", duration_ms,
                  format_duration(setup_.clock->now() - *capture_started_at_));
      }
      capture_started_at_.reset();
    }
    first_audio_logged_ = true;
  }

  // A recording filtered through the detector, which is the work that can
  // fall behind the audio.
  bool filtering() const { return recording_ && mode_ != VadMode::Off && setup_.vad; }

  // Audio already queued behind the chunk just taken (the worker fell behind:
  // the machine was busy, or the audio came all at once) joins the same step,
  // so the detector scores the backlog in batches. Commands are taken after
  // the step, which only moves them behind audio that was queued before them.
  void take_backlog() {
    const std::size_t limit = kMaxStepFrames * resampler_.frame_samples();
    while (pending_.size() < limit) {
      std::optional<AudioChunk> chunk = samples_.try_recv().first;
      if (!chunk) return;
      // A marker left over from a stop that had already given up on it is ignored.
      if (!chunk->is_end_of_stream()) process(chunk->samples);
    }
  }

  // Hands the frames taken in this step to the detector as one look-ahead,
  // then decides and keeps them one by one.
  void handle_pending(bool recording, VadMode mode) {
    const std::size_t frame_samples = resampler_.frame_samples();
    if (recording && mode != VadMode::Off && setup_.vad && pending_.size() > frame_samples) {
      std::lock_guard lock(setup_.vad->mutex);
      if (auto& detector = setup_.vad->detector) detector->look_ahead(pending_);
    }
    const std::span<const float> frames(pending_);
    for (std::size_t at = 0; at + frame_samples <= frames.size(); at += frame_samples) {
      handle_frame(frames.subspan(at, frame_samples), recording, mode);
    }
    pending_.clear();
  }

  void handle_frame(std::span<const float> frame, bool recording, VadMode mode) {
    if (!recording) return;
    if (mode == VadMode::Off || !setup_.vad) {
      keep(frame, true);
      return;
    }
    std::unique_lock lock(setup_.vad->mutex);
    VoiceActivityDetector* detector = setup_.vad->detector.get();
    if (!detector) {
      lock.unlock();
      keep(frame, true);
      return;
    }
    std::span<const float> retained = frame;
    if (auto verdict = detector->push_frame(frame); verdict.ok()) {
      if (!verdict->is_speech()) return;  // noise: nothing kept, nobody told
      retained = verdict->samples;        // may carry held-back frames as well
    }
    // A detector failure keeps the frame: losing speech is worse than keeping noise.
    const bool speech = detector->last_speech().value_or(true);
    // The detector's samples are only valid until its next call; copy them before letting go.
    retained_.assign(retained.begin(), retained.end());
    lock.unlock();
    keep(retained_, speech);
  }

  void keep(std::span<const float> samples, bool speech) {
    buffer_.insert(buffer_.end(), samples.begin(), samples.end());
    if (setup_.sample_callback) (*setup_.sample_callback)(samples, speech);
  }

  WorkerSetup& setup_;
  Receiver<AudioChunk> samples_;
  const std::uint32_t sample_rate_;
  FrameResampler resampler_;
  Visualizer visualizer_;
  std::shared_ptr<std::atomic<bool>> end_of_stream_requested_;
  const Clock::TimePoint stream_started_;

  std::vector<float> buffer_;    // the recording
  std::vector<float> retained_;  // reused copy of what the detector let through
  std::vector<float> pending_;   // whole frames of this step, not yet handled
  bool recording_ = false;
  VadMode mode_ = VadMode::Normal;
  bool first_audio_logged_ = false;
  std::optional<Clock::TimePoint> capture_started_at_;
};

// One stream, from its Open to its end. Answers the Open once the stream runs
// or failed.
StreamEnd run_stream(WorkerSetup& setup, Command& open, ReplySender<Status>& close_done) {
  auto end_of_stream_requested = std::make_shared<std::atomic<bool>>(false);
  std::function<void(const std::string&)> on_error;
  if (setup.stream_error_callback)
    on_error = [callback = setup.stream_error_callback](const std::string& message) { (*callback)(message); };
  auto [sample_sender, sample_receiver] = channel<AudioChunk>();
  auto built = build_capture_stream(*open.device, *setup.cache, std::move(sample_sender), end_of_stream_requested,
                                    *setup.clock, std::move(on_error));
  if (!built.ok()) {
    // The next open must ask the device again rather than reuse a format that just failed.
    setup.cache->clear();
    LOG_ERROR(kRecorderLogTarget, "{}", built.error());
    (void)open.done.send(Error{built.error()});
    return StreamEnd::Lost;
  }
  CaptureStream stream = std::move(built).value();
  setup.streaming->store(true);
  (void)open.done.send(Status{});
  const auto stream_started = setup.clock->now();

  auto resampler = FrameResampler::create(stream.sample_rate, kFrameRate, kFrameDuration);
  if (!resampler.ok()) {
    LOG_ERROR(kRecorderLogTarget, "{}", resampler.error());
    return StreamEnd::Lost;
  }
  Consumer consumer(setup, std::move(sample_receiver), stream.sample_rate, std::move(resampler).value(),
                    end_of_stream_requested, stream_started);
  // Asked for with the open, the recording takes the stream's very first chunk.
  if (open.recording) consumer.start(*open.recording, open.sent_at);
  return consumer.run(close_done);
  // The consumer goes first, then the stream: capture stops when it is dropped.
}

// The thread's top level: waits for an Open, runs that stream until it is
// closed or lost, and waits again, until Shutdown or the recorder is gone.
// An exception from a callback or the detector ends the stream it came from
// only: the stream stops, and whoever waits for a reply from it sees the
// reply channel close.
void recorder_worker(WorkerSetup setup) {
  for (;;) {
    auto command = setup.commands.recv();
    if (!command) return;
    switch (command->kind) {
      case Command::Kind::Open: {
        ReplySender<Status> close_done;
        StreamEnd end = StreamEnd::Lost;
        try {
          end = run_stream(setup, *command, close_done);
        } catch (const std::exception& error) {
          LOG_ERROR(kRecorderLogTarget, "Microphone stream ended by an unexpected error: {}", error.what());
        } catch (...) {
          LOG_ERROR(kRecorderLogTarget, "Microphone stream ended by an unexpected error");
        }
        setup.streaming->store(false);
        // An open that never got its answer sees its reply channel close.
        command->done = ReplySender<Status>();
        (void)close_done.send(Status{});
        if (end == StreamEnd::Shutdown) return;
        break;
      }
      case Command::Kind::Close: (void)command->done.send(Status{}); break;
      case Command::Kind::Shutdown: return;
      case Command::Kind::Start:
      case Command::Kind::Stop:
        // No stream: a stop's reply channel closes unanswered.
        break;
    }
  }
}

}  // namespace

struct AudioRecorder::Worker {
  Sender<Command> commands;
  std::shared_ptr<std::atomic<bool>> streaming = std::make_shared<std::atomic<bool>>(false);
  Thread thread;
};

AudioRecorder::AudioRecorder(std::shared_ptr<platform::AudioHost> host, std::shared_ptr<Clock> clock,
                             RecorderTimings timings)
    : host_(std::move(host)), clock_(clock ? std::move(clock) : system_clock()), timings_(timings) {}

AudioRecorder::~AudioRecorder() {
  close_recorder();
  std::lock_guard lifecycle(lifecycle_mutex_);
  end_worker_locked();
}

AudioRecorder& AudioRecorder::with_vad(std::shared_ptr<SharedDetector> detector) {
  vad_ = std::move(detector);
  hangover_normal_ = 15;
  hangover_streaming_ = 90;
  return *this;
}

AudioRecorder& AudioRecorder::with_level_callback(LevelCallback callback) {
  level_callback_ = callback ? std::make_shared<LevelCallback>(std::move(callback)) : nullptr;
  return *this;
}

AudioRecorder& AudioRecorder::with_sample_callback(SampleCallback callback) {
  sample_callback_ = callback ? std::make_shared<SampleCallback>(std::move(callback)) : nullptr;
  return *this;
}

AudioRecorder& AudioRecorder::with_stream_error_callback(StreamErrorCallback callback) {
  stream_error_callback_ = callback ? std::make_shared<StreamErrorCallback>(std::move(callback)) : nullptr;
  return *this;
}

bool AudioRecorder::is_open() const {
  std::lock_guard lock(mutex_);
  return open_;
}

bool AudioRecorder::worker_alive() const {
  std::lock_guard lock(mutex_);
  return open_ && worker_ && worker_->commands.connected() && worker_->streaming->load();
}

Status AudioRecorder::ensure_worker_locked() {
  {
    std::lock_guard lock(mutex_);
    if (worker_ && worker_->commands.connected()) return {};
  }
  // A worker whose thread has ended (it cannot, short of a fault in this
  // file) is replaced rather than left to refuse every open.
  end_worker_locked();
  auto [command_sender, command_receiver] = channel<Command>();
  auto worker = std::make_unique<Worker>();
  WorkerSetup setup{std::move(command_receiver),
                    input_config_cache_,
                    vad_,
                    hangover_normal_,
                    hangover_streaming_,
                    level_callback_,
                    sample_callback_,
                    stream_error_callback_,
                    clock_,
                    timings_,
                    worker->streaming};
  auto spawned =
      spawn_named("murmex-microphone", [setup = std::move(setup)]() mutable { recorder_worker(std::move(setup)); });
  if (!spawned) return make_error("Failed to initialize microphone worker: {}", spawned.error());
  worker->commands = std::move(command_sender);
  worker->thread = std::move(spawned).value();
  std::lock_guard lock(mutex_);
  worker_ = std::move(worker);
  return {};
}

void AudioRecorder::end_worker_locked() {
  std::unique_ptr<Worker> worker;
  {
    std::lock_guard lock(mutex_);
    worker = std::move(worker_);
    open_ = false;
  }
  if (!worker) return;
  Command shutdown;
  shutdown.kind = Command::Kind::Shutdown;
  (void)worker->commands.send(std::move(shutdown));
  worker->commands = Sender<Command>();
  if (!worker->thread.joinable()) return;
  // A callback that drops its own recorder cannot wait for itself; the
  // worker ends on its own once it takes the shutdown.
  if (worker->thread.is_current()) {
    worker->thread.detach();
  } else {
    (void)worker->thread.join();
  }
}

OpenStatus AudioRecorder::open_recorder(std::shared_ptr<platform::AudioEndpoint> device,
                                        std::optional<VadMode> recording) {
  std::lock_guard lifecycle(lifecycle_mutex_);
  if (is_open()) {
    if (worker_alive()) {
      if (recording && !start_recorder(*recording)) return RecorderError{RecorderErrorKind::Other, kSendFailed};
      return {};
    }
    // A stream that has ended (it failed, a callback threw) can never answer
    // again: it is cleared away and a new one opened.
    close_locked();
  }

  if (!device) device = host_->default_endpoint(platform::DataFlow::Capture);
  if (!device) return RecorderError{RecorderErrorKind::NotFound, "No input device found"};

  if (auto ensured = ensure_worker_locked(); !ensured) return RecorderError{RecorderErrorKind::Other, ensured.error()};
  Sender<Command> commands;
  {
    std::lock_guard lock(mutex_);
    // Waiting below for its own reply would never end.
    if (worker_->thread.is_current())
      return RecorderError{RecorderErrorKind::Other, "The microphone worker cannot reopen its own stream"};
    commands = worker_->commands;
  }
  auto [init_sender, init_receiver] = oneshot<Status>();
  Command open;
  open.kind = Command::Kind::Open;
  open.device = device;
  // Sent with the open, the start is taken with the stream's first chunk:
  // nothing the stream delivers is lost to the moment between the open and
  // a start sent after it.
  open.recording = recording;
  open.sent_at = clock_->now();
  open.done = std::move(init_sender);
  if (!commands.send(std::move(open))) return RecorderError{RecorderErrorKind::Other, kSendFailed};

  std::optional<Status> reply = init_receiver.recv();
  if (reply && reply->ok()) {
    std::lock_guard lock(mutex_);
    open_ = true;
    device_ = std::move(device);
    return {};
  }
  if (reply) {
    const std::string& message = reply->error();
    const auto kind = classify_access_denied(message) ? RecorderErrorKind::PermissionDenied : RecorderErrorKind::Other;
    return RecorderError{kind, message};
  }
  return RecorderError{RecorderErrorKind::Other,
                       fmt::format("Failed to initialize microphone worker: {}", kReceiveFailed)};
}

Status AudioRecorder::start_recorder(VadMode mode) {
  Sender<Command> commands;
  {
    std::lock_guard lock(mutex_);
    if (!open_ || !worker_) return {};
    commands = worker_->commands;
  }
  if (!commands.send(start_command(mode, *clock_))) return Error{kSendFailed};
  return {};
}

Result<ReplyReceiver<std::vector<float>>> AudioRecorder::send_stop() {
  Sender<Command> commands;
  {
    std::lock_guard lock(mutex_);
    // No stream, no answer: fail now instead of waiting for one.
    if (!open_ || !worker_) return Error{"Recorder is not open"};
    commands = worker_->commands;
  }
  auto [reply_sender, reply_receiver] = oneshot<std::vector<float>>();
  Command command;
  command.kind = Command::Kind::Stop;
  command.reply = std::move(reply_sender);
  if (!commands.send(std::move(command))) return Error{kSendFailed};
  return std::move(reply_receiver);
}

Result<std::vector<float>> AudioRecorder::stop_recorder() {
  // The lock is not held while waiting, so a close may run meanwhile; the
  // worker answers the stop before it takes the close.
  auto receiver = send_stop();
  if (!receiver.ok()) return std::move(receiver).take_error();
  std::optional<std::vector<float>> samples = receiver->recv();
  if (!samples) return Error{kReceiveFailed};
  return std::move(*samples);
}

void AudioRecorder::close_recorder() {
  std::lock_guard lifecycle(lifecycle_mutex_);
  close_locked();
}

void AudioRecorder::close_locked() {
  Sender<Command> commands;
  bool on_worker = false;
  {
    std::lock_guard lock(mutex_);
    if (!open_) return;
    open_ = false;
    device_.reset();
    if (!worker_) return;
    commands = worker_->commands;
    on_worker = worker_->thread.is_current();
  }
  auto [done_sender, done_receiver] = oneshot<Status>();
  Command close;
  close.kind = Command::Kind::Close;
  close.done = std::move(done_sender);
  if (!commands.send(std::move(close))) return;
  // A callback that closes its own recorder cannot wait for itself; its
  // stream ends once the callback returns and the worker takes the close.
  if (on_worker) return;
  // The stream is gone when the reply comes; a worker that ended meanwhile
  // closes the channel instead, with its stream gone as well.
  (void)done_receiver.recv();
}

}  // namespace murmex::audio
