// The recorder over the simulated audio host: opening and its errors, the
// start/stop handshake with the capture callback, what a recording keeps with
// and without the detector, the level meter around a stop, and a device that
// stops delivering.
#include "audio/recorder.h"

#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <initializer_list>
#include <regex>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

#include "audio/testing/sim_audio_app.h"

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "platform/sim/sim_audio.h"

namespace murmex::audio {

// Splits stop_recorder so a test can decide which audio arrives after the
// stop was sent.
struct RecorderTestPeer {
  static Result<ReplyReceiver<std::vector<float>>> send_stop(AudioRecorder& recorder) { return recorder.send_stop(); }
};

namespace {

using test_support::ramp;

using namespace std::chrono_literals;
using platform::SampleFormat;
using platform::StreamFormat;
using platform::sim::SimAudioHost;
using platform::sim::SimBuffer;
using platform::sim::SimEndpoint;

constexpr const char* kTarget = "murmex_app_lib::audio_toolkit::audio::recorder";
constexpr StreamFormat k16kMono{1, 16000, std::nullopt, SampleFormat::F32};
// Long enough that the worker takes commands only when audio arrives, as it
// would without its bounded wait; the test then decides which chunk carries them.
constexpr RecorderTimings kPatient{10s, 30s};
// For tests that have no audio to carry the commands.
constexpr RecorderTimings kQuick{50ms, 5ms};

// 480-sample frames, each filled with one value.
std::vector<float> frames_of(std::initializer_list<float> values) {
  std::vector<float> out;
  for (float v : values) out.insert(out.end(), kVadFrameSamples, v);
  return out;
}

SimBuffer f32(const std::vector<float>& samples) { return SimBuffer::from_floats(SampleFormat::F32, samples); }

// What the callbacks saw. A frame whose first sample is "held" stops the worker
// inside the sample callback until the test releases it.
class Taps {
 public:
  void on_samples(std::span<const float> samples, bool speech) {
    std::unique_lock lock(mutex_);
    runs_.emplace_back(samples.begin(), samples.end());
    flags_.push_back(speech);
    changed_.notify_all();
    if (samples.empty()) return;
    const float first = samples.front();
    if (held_.count(first) != 0) {
      waiting_.insert(first);
      changed_.notify_all();
      changed_.wait(lock, [&] { return held_.count(first) == 0; });
      waiting_.erase(first);
    }
    if (throw_at_ && *throw_at_ == first) throw std::runtime_error("sample callback failed");
  }
  void on_levels(const LevelVector&) {
    std::lock_guard lock(mutex_);
    ++levels_;
    changed_.notify_all();
  }

  void hold_at(float value) {
    std::lock_guard lock(mutex_);
    held_.insert(value);
  }
  void release(float value) {
    std::lock_guard lock(mutex_);
    held_.erase(value);
    changed_.notify_all();
  }
  void throw_at(float value) {
    std::lock_guard lock(mutex_);
    throw_at_ = value;
  }

  // Safety nets against a hung test, not ways to wait.
  bool wait_held(float value) { return wait([&] { return waiting_.count(value) != 0; }); }
  bool wait_runs(std::size_t count) { return wait([&] { return runs_.size() >= count; }); }
  bool wait_levels(std::size_t count) { return wait([&] { return levels_ >= count; }); }

  std::size_t levels() const {
    std::lock_guard lock(mutex_);
    return levels_;
  }
  std::vector<std::vector<float>> runs() const {
    std::lock_guard lock(mutex_);
    return runs_;
  }
  std::vector<bool> flags() const {
    std::lock_guard lock(mutex_);
    return flags_;
  }

 private:
  template <typename Pred>
  bool wait(Pred pred) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, pred);
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<float>> runs_;
  std::vector<bool> flags_;
  std::size_t levels_ = 0;
  std::set<float> held_;
  std::set<float> waiting_;
  std::optional<float> throw_at_;
};

// A host with one microphone and a recorder whose callbacks report to `taps`.
struct Rig {
  explicit Rig(StreamFormat format = k16kMono, RecorderTimings timings = kPatient)
      : host(std::make_shared<SimAudioHost>()),
        mic(host->add_input("Desk Mic", format)),
        clock(std::make_shared<ManualClock>()),
        recorder(host, clock, timings) {
    recorder.with_level_callback([this](const LevelVector& levels) { taps.on_levels(levels); })
        .with_sample_callback([this](std::span<const float> samples, bool speech) { taps.on_samples(samples, speech); });
  }
  ~Rig() {
    // A device that keeps delivering lets even a patient worker take the shutdown at once.
    mic->resume();
    mic->set_idle_fill(SimBuffer{}, 1ms);
    recorder.close_recorder();
  }

  void open() {
    const OpenStatus opened = recorder.open_recorder(nullptr);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
  }

  // Makes sure the worker has left the commands it was given behind: a chunk
  // of whole frames (no partial frame for a later recording to begin with)
  // that fills one meter window at 16 kHz, processed once its levels arrive.
  void settle() {
    const std::size_t levels = taps.levels();
    mic->set_idle_fill(std::nullopt);
    mic->feed(f32(std::vector<float>(2 * kVadFrameSamples, 0.0f)));
    ASSERT_TRUE(taps.wait_levels(levels + 1));
  }

  // Start and Stop taken in the same pass, with `audio` as the chunk in flight.
  // The worker must be waiting for audio with nothing queued: freshly opened,
  // or settled.
  Result<std::vector<float>> record_one_chunk(VadMode mode, SimBuffer audio) {
    mic->stall();
    mic->feed(std::move(audio));
    if (auto started = recorder.start_recorder(mode); !started.ok()) return std::move(started).take_error();
    auto reply = RecorderTestPeer::send_stop(recorder);
    if (!reply.ok()) return std::move(reply).take_error();
    // Empty buffers after it: the capture callback's next call answers with the marker.
    mic->set_idle_fill(SimBuffer{}, 1ms);
    mic->resume();
    auto samples = reply->recv();
    if (!samples) return Error{"receiving on a closed channel"};
    return std::move(*samples);
  }

  std::shared_ptr<SimAudioHost> host;
  std::shared_ptr<SimEndpoint> mic;
  std::shared_ptr<ManualClock> clock;
  Taps taps;
  AudioRecorder recorder;
};

// ---- opening and closing ---------------------------------------------------------

TEST(RecorderLifecycle, OpensOnceClosesAndOpensAgain) {
  auto host = std::make_shared<SimAudioHost>();
  auto desk = host->add_input("Desk Mic");
  auto usb = host->add_input("USB Mic");
  {
    AudioRecorder recorder(host, std::make_shared<ManualClock>(), kQuick);
    // Closed: a start has nobody to go to, a stop fails at once, a close does nothing.
    EXPECT_TRUE(recorder.start_recorder(VadMode::Normal).ok());
    auto stopped = recorder.stop_recorder();
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error(), "Recorder is not open");
    recorder.close_recorder();

    ASSERT_TRUE(recorder.open_recorder(nullptr).ok());  // the default device
    EXPECT_TRUE(recorder.is_open());
    EXPECT_EQ(desk->running_streams(), 1u);
    // Already open: the other device is not even looked at.
    EXPECT_TRUE(recorder.open_recorder(usb).ok());
    EXPECT_EQ(usb->calls().build_input, 0);
    EXPECT_EQ(desk->running_streams(), 1u);

    recorder.close_recorder();
    EXPECT_FALSE(recorder.is_open());
    EXPECT_EQ(desk->running_streams(), 0u);
    EXPECT_EQ(recorder.stop_recorder().error(), "Recorder is not open");

    // Reopened with the format remembered from the first open.
    ASSERT_TRUE(recorder.open_recorder(desk).ok());
    EXPECT_EQ(desk->calls().default_input_format, 1);
    EXPECT_EQ(desk->running_streams(), 1u);
  }
  // Dropping an open recorder closes it.
  EXPECT_EQ(desk->running_streams(), 0u);
}

// Every stream, also one opened after a failed open, runs on the one worker
// thread, which the recorder's drop joins (its callbacks' captures are gone
// by the time the destructor returns).
TEST(RecorderLifecycle, OneWorkerThreadRunsEveryStreamAndIsJoinedOnDrop) {
  auto host = std::make_shared<SimAudioHost>();
  auto mic = test_support::add_16k_mic(*host, "Desk Mic");
  // Empty buffers between the fed ones, so each stop gets its marker.
  mic->set_idle_fill(SimBuffer{}, 1ms);
  struct Seen {
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::size_t samples = 0;
  };
  auto seen = std::make_shared<Seen>();
  std::weak_ptr<Seen> watch = seen;
  {
    AudioRecorder recorder(host, std::make_shared<ManualClock>(), kQuick);
    recorder.with_sample_callback([seen](std::span<const float> samples, bool) {
      std::lock_guard lock(seen->mutex);
      seen->threads.insert(std::this_thread::get_id());
      seen->samples += samples.size();
    });
    seen.reset();
    for (int dictation = 0; dictation < 3; ++dictation) {
      SCOPED_TRACE(dictation);
      if (dictation == 1) {
        // A failed open in between neither ends the worker nor starts another.
        mic->deny_access();
        ASSERT_FALSE(recorder.open_recorder(mic, VadMode::Off).ok());
        mic->clear_failures();
      }
      ASSERT_TRUE(recorder.open_recorder(mic, VadMode::Off).ok());
      mic->feed(f32(frames_of({0.5f})));
      ASSERT_TRUE(mic->wait_drained());
      auto kept = recorder.stop_recorder();
      ASSERT_TRUE(kept.ok()) << kept.error();
      EXPECT_EQ(*kept, frames_of({0.5f}));
      recorder.close_recorder();
      EXPECT_EQ(mic->running_streams(), 0u);
    }
    auto alive = watch.lock();
    ASSERT_TRUE(alive);
    std::lock_guard lock(alive->mutex);
    EXPECT_EQ(alive->samples, 3 * kVadFrameSamples);
    ASSERT_EQ(alive->threads.size(), 1u);
    EXPECT_NE(*alive->threads.begin(), std::this_thread::get_id());
  }
  EXPECT_TRUE(watch.expired());
}

TEST(RecorderOpen, ReportsFailuresWithTheirKind) {
  struct Case {
    const char* name;
    void (*arrange)(SimAudioHost&, SimEndpoint&);
    RecorderErrorKind kind;
    std::string message;
  };
  const Case cases[] = {
      {"no default device", [](SimAudioHost& h, SimEndpoint&) { h.set_default(platform::DataFlow::Capture, nullptr); },
       RecorderErrorKind::NotFound, "No input device found"},
      {"access denied", [](SimAudioHost&, SimEndpoint& m) { m.deny_access(); }, RecorderErrorKind::PermissionDenied,
       "Failed to build input stream: Access is denied. (0x80070005)"},
      {"stream refused", [](SimAudioHost&, SimEndpoint& m) { m.fail_build("exclusive mode"); },
       RecorderErrorKind::Other, "Failed to build input stream: exclusive mode"},
      {"start refused", [](SimAudioHost&, SimEndpoint& m) { m.fail_play("device busy"); }, RecorderErrorKind::Other,
       "Failed to start microphone stream: device busy"},
      {"unsupported format",
       [](SimAudioHost&, SimEndpoint& m) { m.set_default_format({1, 48000, std::nullopt, SampleFormat::I24}); },
       RecorderErrorKind::Other, "Unsupported sample format: i24"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto host = std::make_shared<SimAudioHost>();
    auto mic = host->add_input("Desk Mic");
    c.arrange(*host, *mic);
    AudioRecorder recorder(host, std::make_shared<ManualClock>(), kQuick);
    recorder.input_config_cache()->store("Old Mic", {2, 44100, std::nullopt, SampleFormat::I16});
    log::ScopedCapture logs;

    const OpenStatus opened = recorder.open_recorder(nullptr);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().kind, c.kind);
    EXPECT_EQ(opened.error().message, c.message);
    EXPECT_FALSE(recorder.is_open());
    EXPECT_EQ(mic->running_streams(), 0u);
    const bool worker_ran = c.kind != RecorderErrorKind::NotFound;
    // A failed set-up forgets the remembered format, so the next open asks the device again.
    EXPECT_EQ(recorder.input_config_cache()->entry().has_value(), !worker_ran);
    const auto logged = logs->find(c.message);
    ASSERT_EQ(logged.size(), worker_ran ? 1u : 0u);
    if (worker_ran) {
      EXPECT_EQ(logged[0].level, log::Level::Error);
      EXPECT_EQ(logged[0].target, kTarget);
    }
  }
}

// An endpoint whose driver throws from the first call the worker makes.
class ThrowingEndpoint final : public platform::AudioEndpoint {
 public:
  platform::DataFlow data_flow() const override { return platform::DataFlow::Capture; }
  Result<std::string> name() const override { throw std::runtime_error("driver crashed"); }
  Result<StreamFormat> default_input_format() const override { return Error{"unused"}; }
  Result<std::vector<platform::StreamFormatRange>> supported_input_formats() const override { return Error{"unused"}; }
  Result<StreamFormat> default_output_format() const override { return Error{"unused"}; }
  Result<std::unique_ptr<platform::AudioStream>> build_input_stream(const platform::StreamConfig&,
                                                                    platform::InputCallback,
                                                                    platform::StreamErrorCallback) const override {
    return Error{"unused"};
  }
  Result<std::unique_ptr<platform::AudioStream>> build_output_stream(const platform::StreamConfig&,
                                                                     platform::OutputCallback,
                                                                     platform::StreamErrorCallback) const override {
    return Error{"unused"};
  }
};

TEST(RecorderOpen, AWorkerThatEndsWithoutAnsweringIsReported) {
  AudioRecorder recorder(std::make_shared<SimAudioHost>(), std::make_shared<ManualClock>(), kQuick);
  log::ScopedCapture logs;
  const OpenStatus opened = recorder.open_recorder(std::make_shared<ThrowingEndpoint>());
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().kind, RecorderErrorKind::Other);
  EXPECT_EQ(opened.error().message, "Failed to initialize microphone worker: receiving on a closed channel");
  EXPECT_FALSE(recorder.is_open());
  EXPECT_EQ(logs->find("Microphone stream ended by an unexpected error: driver crashed").size(), 1u);
}

// ---- the stop handshake -------------------------------------------------------------

TEST(RecorderHandshake, StopKeepsAudioQueuedBeforeTheMarkerDropsAudioAfterItAndPausesTheMeter) {
  Rig rig;
  rig.open();
  // Idle: nothing is kept, but the meter runs (512-sample windows at 16 kHz).
  // Whole frames, so no partial frame is left to begin the recording with.
  rig.mic->feed(f32(ramp(960)));
  ASSERT_TRUE(rig.taps.wait_levels(1));

  ASSERT_TRUE(rig.recorder.start_recorder(VadMode::Off).ok());
  rig.mic->feed(f32(frames_of({0.1f, 0.2f})));
  ASSERT_TRUE(rig.taps.wait_runs(2));

  // Hold the worker on 0.3 while three more chunks queue up behind it and the stop is sent.
  rig.taps.hold_at(0.3f);
  rig.mic->feed(f32(frames_of({0.3f})));
  ASSERT_TRUE(rig.taps.wait_held(0.3f));
  for (float v : {0.4f, 0.5f, 0.6f}) rig.mic->feed(f32(frames_of({v})));
  ASSERT_TRUE(rig.mic->wait_drained());
  const std::size_t levels_before_stop = rig.taps.levels();
  auto reply = RecorderTestPeer::send_stop(rig.recorder);
  ASSERT_TRUE(reply.ok()) << reply.error();

  // The stop is taken with 0.4 and drains the queue; hold it on the last queued
  // chunk, when the callback has been asked for the marker, and capture more.
  rig.taps.hold_at(0.6f);
  rig.taps.release(0.3f);
  ASSERT_TRUE(rig.taps.wait_held(0.6f));
  for (float v : {0.7f, 0.8f}) rig.mic->feed(f32(frames_of({v})));
  ASSERT_TRUE(rig.mic->wait_drained());
  rig.taps.release(0.6f);

  auto kept = reply->recv();
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(*kept, frames_of({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}));
  EXPECT_EQ(rig.taps.runs().size(), 6u);
  EXPECT_EQ(rig.taps.flags(), std::vector<bool>(6, true));
  // Two more windows' worth went through during the stop without reaching the meter.
  EXPECT_EQ(rig.taps.levels(), levels_before_stop);

  // Once the stop is answered the callback delivers again and the meter resumes.
  rig.mic->feed(f32(ramp(512)));
  ASSERT_TRUE(rig.taps.wait_levels(levels_before_stop + 1));
}

TEST(RecorderHandshake, StopGivesUpOnAMissingMarkerAndKeepsWhatCame) {
  Rig rig(k16kMono, {50ms, 30s});
  rig.open();
  log::ScopedCapture logs;
  // Start and stop taken together with this chunk; the device then goes quiet.
  rig.mic->stall();
  const std::vector<float> audio = ramp(1000);
  rig.mic->feed(f32(audio));
  ASSERT_TRUE(rig.recorder.start_recorder(VadMode::Off).ok());
  auto reply = RecorderTestPeer::send_stop(rig.recorder);
  ASSERT_TRUE(reply.ok());
  rig.mic->resume();
  auto kept = reply->recv();
  ASSERT_TRUE(kept.has_value());

  // At 16 kHz frames are cut straight from the chunk; the partial one is zero-filled.
  std::vector<float> expected = audio;
  expected.resize(1440, 0.0f);
  EXPECT_EQ(*kept, expected);
  const auto warned = logs->find("Timed out waiting for EndOfStream from audio callback");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].level, log::Level::Warn);
  EXPECT_EQ(warned[0].target, kTarget);

  // The next recording is not disturbed by the one that gave up.
  rig.settle();
  auto next = rig.record_one_chunk(VadMode::Off, f32(frames_of({0.25f})));
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(*next, frames_of({0.25f}));
  EXPECT_EQ(logs->find("Timed out waiting for EndOfStream from audio callback").size(), 1u);
}

TEST(RecorderHandshake, StopRightAfterStartReturnsWholeFrames) {
  struct Case {
    StreamFormat format;
    std::size_t frames;  // device frames in the one chunk
  };
  const Case cases[] = {
      {{2, 48000, std::nullopt, SampleFormat::I16}, 4801},
      {{1, 44100, std::nullopt, SampleFormat::F32}, 1},
      {{1, 8000, std::nullopt, SampleFormat::F32}, 2000},
      {k16kMono, 481},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format.sample_rate << " Hz, " << c.frames << " frames");
    Rig rig(c.format);
    rig.open();
    std::vector<float> tone(c.frames * c.format.channels);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * std::sin(0.05f * static_cast<float>(i / c.format.channels));
    auto kept = rig.record_one_chunk(VadMode::Off, SimBuffer::from_floats(c.format.sample_format, tone));
    ASSERT_TRUE(kept.ok()) << kept.error();
    EXPECT_EQ(kept->size() % kVadFrameSamples, 0u);
    // Every input sample is accounted for: at most one chunk of converter padding and one frame of zeros more.
    const double converted = static_cast<double>(c.frames) * 16000.0 / c.format.sample_rate;
    EXPECT_LE(static_cast<double>(kept->size()), converted + 1024.0 * 16000.0 / c.format.sample_rate + kVadFrameSamples);
    if (c.frames >= 4 * 1024) {
      EXPECT_GE(kept->size(), kVadFrameSamples);
    }
  }
}

// ---- what a recording keeps ------------------------------------------------------------

TEST(RecorderRecording, StartWhileRecordingDiscardsWhatWasKept) {
  Rig rig;
  rig.open();
  ASSERT_TRUE(rig.recorder.start_recorder(VadMode::Off).ok());
  rig.mic->feed(f32(frames_of({0.1f})));
  ASSERT_TRUE(rig.taps.wait_runs(1));
  ASSERT_TRUE(rig.recorder.start_recorder(VadMode::Off).ok());
  rig.mic->feed(f32(frames_of({0.2f})));
  ASSERT_TRUE(rig.taps.wait_runs(2));
  rig.mic->set_idle_fill(SimBuffer{}, 1ms);
  auto kept = rig.recorder.stop_recorder();
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(*kept, frames_of({0.2f}));
}

// A device that delivers before a start sent after the open has reached the
// worker (audio it held, or a callback that comes at once): that chunk is no
// recording's, unless the recording was begun with the open.
TEST(RecorderRecording, OnlyARecordingBegunWithTheOpenKeepsTheStreamsFirstChunk) {
  struct Case {
    const char* name;
    bool begun_with_open;
    std::vector<float> kept;
  };
  const Case cases[] = {
      {"started after the worker took the first chunk", false, frames_of({0.2f})},
      {"begun with the open", true, frames_of({0.1f, 0.1f, 0.2f})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    // Held by the device until its stream starts, then delivered first.
    rig.mic->feed(f32(frames_of({0.1f, 0.1f})));
    const OpenStatus opened = c.begun_with_open ? rig.recorder.open_recorder(nullptr, VadMode::Off)
                                                : rig.recorder.open_recorder(nullptr);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    // The first chunk fills one meter window: its levels say the worker is past it.
    ASSERT_TRUE(rig.taps.wait_levels(1));
    if (!c.begun_with_open) {
      ASSERT_TRUE(rig.recorder.start_recorder(VadMode::Off).ok());
    }
    rig.mic->feed(f32(frames_of({0.2f})));
    ASSERT_TRUE(rig.mic->wait_drained());
    rig.mic->set_idle_fill(SimBuffer{}, 1ms);
    auto kept = rig.recorder.stop_recorder();
    ASSERT_TRUE(kept.ok()) << kept.error();
    EXPECT_EQ(*kept, c.kept);
  }
}

// A detector that answers from a script, one step per frame, and records what it was asked.
class ScriptedVad final : public VoiceActivityDetector {
 public:
  enum class Step { Speech, Noise, Fail, Release };  // Release: hands back two held frames of 0.9

  ScriptedVad(std::vector<Step> script, std::optional<bool> last) : script_(std::move(script)), last_(last) {}

  Result<VadFrame> push_frame(std::span<const float> frame) override {
    seen.push_back(frame.size() == kVadFrameSamples ? frame.front() : -1.0f);
    const Step step = seen.size() <= script_.size() ? script_[seen.size() - 1] : Step::Noise;
    switch (step) {
      case Step::Speech: return VadFrame::Speech(frame);
      case Step::Noise: return VadFrame::Noise();
      case Step::Fail: return Error{"scripted failure"};
      case Step::Release: return VadFrame::Speech(held_);
    }
    return VadFrame::Noise();
  }
  Result<bool> is_voice(std::span<const float>) override { return Error{"not used by the recorder"}; }
  void set_hangover_frames(std::size_t frames) override { hangovers.push_back(frames); }
  std::optional<bool> last_speech() const override { return last_; }
  void reset() override { ++resets; }

  std::vector<float> seen;
  std::vector<std::size_t> hangovers;
  int resets = 0;

 private:
  std::vector<Step> script_;
  std::optional<bool> last_;
  std::vector<float> held_ = frames_of({0.9f, 0.9f});
};

TEST(RecorderRecording, KeepsWhatTheDetectorLetsThrough) {
  using Step = ScriptedVad::Step;
  struct Case {
    const char* name;
    VadMode mode;
    bool with_detector;
    std::vector<Step> script;
    std::optional<bool> last_speech;
    std::vector<float> kept;  // one value per kept frame
    std::vector<bool> flags;  // per sample-callback call
    std::vector<std::size_t> hangovers;
  };
  const Case cases[] = {
      {"off ignores the detector", VadMode::Off, true, {Step::Noise, Step::Noise, Step::Noise}, false,
       {0.1f, 0.2f, 0.3f}, {true, true, true}, {}},
      {"noise is dropped, a failure keeps the frame", VadMode::Normal, true, {Step::Speech, Step::Noise, Step::Fail},
       false, {0.1f, 0.3f}, {false, false}, {15}},
      {"held frames come out at once; no answer counts as speech", VadMode::Streaming, true,
       {Step::Noise, Step::Release, Step::Speech}, std::nullopt, {0.9f, 0.9f, 0.3f}, {true, true}, {90}},
      {"without a detector everything is kept", VadMode::Normal, false, {}, false, {0.1f, 0.2f, 0.3f},
       {true, true, true}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    auto* vad = new ScriptedVad(c.script, c.last_speech);
    auto shared = std::make_shared<SharedDetector>();
    shared->detector.reset(vad);
    if (c.with_detector) rig.recorder.with_vad(shared);
    rig.open();

    auto kept = rig.record_one_chunk(c.mode, f32(frames_of({0.1f, 0.2f, 0.3f})));
    ASSERT_TRUE(kept.ok()) << kept.error();
    std::vector<float> expected;
    for (float v : c.kept) expected.insert(expected.end(), kVadFrameSamples, v);
    EXPECT_EQ(*kept, expected);
    // The sample callback saw exactly what was kept.
    std::vector<float> passed;
    for (const auto& run : rig.taps.runs()) passed.insert(passed.end(), run.begin(), run.end());
    EXPECT_EQ(passed, expected);
    EXPECT_EQ(rig.taps.flags(), c.flags);

    const bool consulted = c.with_detector && c.mode != VadMode::Off;
    const std::vector<float> asked = consulted ? frames_of({0.1f, 0.2f, 0.3f}) : std::vector<float>{};
    std::vector<float> seen;
    for (float v : vad->seen) seen.insert(seen.end(), kVadFrameSamples, v);
    EXPECT_EQ(seen, asked);
    EXPECT_EQ(vad->hangovers, c.hangovers);
    EXPECT_EQ(vad->resets, consulted ? 1 : 0);
  }
}

// Speech for frames above 0.5. Checks that each frame it decides is the next
// one it was told of ahead, when it was told of any, as a detector that works
// ahead relies on.
class LookAheadVad final : public VoiceActivityDetector {
 public:
  Result<VadFrame> push_frame(std::span<const float> frame) override {
    if (!announced_.empty()) {
      if (announced_.front() != frame.front()) ++out_of_order;
      announced_.pop_front();
    }
    decided.push_back(frame.front());
    return frame.front() > 0.5f ? VadFrame::Speech(frame) : VadFrame::Noise();
  }
  Result<bool> is_voice(std::span<const float>) override { return Error{"not used by the recorder"}; }
  void look_ahead(std::span<const float> frames) override {
    announced_.clear();
    for (std::size_t at = 0; at < frames.size(); at += kVadFrameSamples) announced_.push_back(frames[at]);
    batches.push_back(frames.size() / kVadFrameSamples);
  }
  void reset() override {}
  std::size_t unused() const { return announced_.size(); }

  std::vector<float> decided;
  std::vector<std::size_t> batches;
  int out_of_order = 0;

 private:
  std::deque<float> announced_;
};

TEST(RecorderRecording, ABacklogIsToldToTheDetectorAheadInBoundedSteps) {
  Rig rig;
  auto* vad = new LookAheadVad;
  auto shared = std::make_shared<SharedDetector>();
  shared->detector.reset(vad);
  rig.recorder.with_vad(shared);
  rig.open();
  ASSERT_TRUE(rig.recorder.start_recorder(VadMode::Normal).ok());

  // The worker is held on the first frame while 100 frames queue behind it,
  // one chunk each: speech and noise in turns of five, each frame its own value.
  rig.taps.hold_at(0.9f);
  rig.mic->feed(f32(frames_of({0.9f})));
  ASSERT_TRUE(rig.taps.wait_held(0.9f));
  std::vector<float> backlog;
  std::vector<float> speech = frames_of({0.9f});
  for (int i = 0; i < 100; ++i) {
    const float v = (i % 10 < 5 ? 0.6f : 0.1f) + 0.001f * static_cast<float>(i);
    backlog.push_back(v);
    rig.mic->feed(f32(frames_of({v})));
    if (v > 0.5f) speech.insert(speech.end(), kVadFrameSamples, v);
  }
  ASSERT_TRUE(rig.mic->wait_drained());
  rig.taps.release(0.9f);
  rig.mic->set_idle_fill(SimBuffer{}, 1ms);
  auto kept = rig.recorder.stop_recorder();
  ASSERT_TRUE(kept.ok()) << kept.error();

  // Kept and decided as one frame at a time would: every frame, in order.
  EXPECT_EQ(*kept, speech);
  std::vector<float> all{0.9f};
  all.insert(all.end(), backlog.begin(), backlog.end());
  EXPECT_EQ(vad->decided, all);
  // The single frame is not looked ahead; the backlog is, in steps of at most
  // 64 frames, each told before any of its frames is decided.
  EXPECT_EQ(vad->batches, (std::vector<std::size_t>{64, 36}));
  EXPECT_EQ(vad->out_of_order, 0);
  EXPECT_EQ(vad->unused(), 0u);
}

TEST(RecorderRecording, DebugRecordsTimeTheStartAndTheFirstAudio) {
  Rig rig;
  rig.open();
  log::ScopedCapture logs(log::Level::Debug);
  rig.mic->stall();
  rig.mic->feed(f32(ramp(1000)));
  ASSERT_TRUE(rig.recorder.start_recorder(VadMode::Off).ok());
  rig.clock->advance(2ms);
  rig.mic->resume();
  ASSERT_TRUE(rig.taps.wait_runs(2));
  rig.mic->feed(f32(frames_of({0.5f})));
  rig.mic->set_idle_fill(SimBuffer{}, 1ms);
  ASSERT_TRUE(rig.recorder.stop_recorder().ok());

  EXPECT_EQ(logs->find("Cmd::Start processed 2ms after send; capture begins with the in-flight chunk").size(), 1u);
  EXPECT_EQ(logs->find("first captured chunk (62.5ms of audio) processed 0ns after Cmd::Start").size(), 1u);
  const std::regex first_audio(R"(first audio chunk arrived \d+(\.\d+)?(ns|µs|ms|s) after stream start \(62\.5ms of audio\))");
  int first_audio_records = 0;
  for (const auto& record : logs->records()) {
    if (record.message.rfind("first audio chunk", 0) != 0) continue;
    ++first_audio_records;
    EXPECT_TRUE(std::regex_match(record.message, first_audio)) << record.message;
    EXPECT_EQ(record.level, log::Level::Debug);
    EXPECT_EQ(record.target, kTarget);
  }
  EXPECT_EQ(first_audio_records, 1);
}

// ---- failures --------------------------------------------------------------------------

TEST(RecorderStall, StopAndCloseReturnWhileTheDeviceDeliversNothing) {
  Rig rig(k16kMono, {50ms, 20ms});
  rig.open();
  ASSERT_TRUE(rig.recorder.start_recorder(VadMode::Off).ok());
  rig.mic->feed(f32(frames_of({0.1f})));
  ASSERT_TRUE(rig.taps.wait_runs(1));
  rig.mic->stall();
  rig.mic->feed(f32(frames_of({0.2f})));  // captured by nobody while stalled

  // Should the recorder wait for audio after all, the device comes back and the test fails instead of hanging.
  auto bounded = [&](auto&& call) {
    auto done = std::async(std::launch::async, call);
    const bool in_time = done.wait_for(10s) == std::future_status::ready;
    if (!in_time) rig.mic->resume();
    return std::make_pair(in_time, std::move(done));
  };
  auto [stopped_in_time, stopped] = bounded([&] { return rig.recorder.stop_recorder(); });
  EXPECT_TRUE(stopped_in_time);
  auto kept = stopped.get();
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(*kept, frames_of({0.1f}));

  ASSERT_TRUE(rig.recorder.start_recorder(VadMode::Off).ok());
  auto [closed_in_time, closed] = bounded([&] { rig.recorder.close_recorder(); });
  EXPECT_TRUE(closed_in_time);
  closed.get();
  EXPECT_FALSE(rig.recorder.is_open());
  EXPECT_EQ(rig.mic->running_streams(), 0u);
}

TEST(RecorderFailure, AnExceptionInACallbackEndsOnlyItsStream) {
  Rig rig;
  rig.taps.throw_at(0.5f);
  rig.open();
  log::ScopedCapture logs;
  auto kept = rig.record_one_chunk(VadMode::Off, f32(frames_of({0.5f})));
  ASSERT_FALSE(kept.ok());
  EXPECT_EQ(kept.error(), "receiving on a closed channel");
  // The stream is gone: a stop cannot be answered, and closing still works.
  EXPECT_FALSE(rig.recorder.stop_recorder().ok());
  rig.recorder.close_recorder();
  EXPECT_EQ(rig.mic->running_streams(), 0u);
  EXPECT_EQ(logs->find("Microphone stream ended by an unexpected error: sample callback failed").size(), 1u);

  rig.mic->set_idle_fill(std::nullopt);
  rig.open();
  auto again = rig.record_one_chunk(VadMode::Off, f32(frames_of({0.25f})));
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, frames_of({0.25f}));
}

}  // namespace
}  // namespace murmex::audio
