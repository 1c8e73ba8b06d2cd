#include "platform/linux/audio/pulse_audio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "common/testing/test_files.h"
#include "platform/linux/audio/testing/pulse_server.h"
#include "platform/testing/child_process.h"

namespace murmex::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;
using test_support::PulseServer;
using test_support::ScratchDir;

// What a stream's callbacks delivered, decoded to floats, for the test thread
// to wait on.
class Delivered {
 public:
  InputCallback input() {
    return [this](const ConstAudioBuffer& buffer) {
      std::vector<float> decoded(buffer.sample_count());
      decode_samples(buffer.format, buffer.bytes, decoded);
      std::lock_guard lock(mutex_);
      samples_.insert(samples_.end(), decoded.begin(), decoded.end());
      changed_.notify_all();
    };
  }
  StreamErrorCallback error() {
    return [this](const std::string& message) {
      std::lock_guard lock(mutex_);
      errors_.push_back(message);
      changed_.notify_all();
    };
  }
  // Waits until `done` holds for what arrived so far; whether it did within `limit`.
  bool wait(const std::function<bool(const std::vector<float>&, const std::vector<std::string>&)>& done,
            std::chrono::seconds limit = std::chrono::seconds(15)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return done(samples_, errors_); });
  }
  std::vector<float> samples() const {
    std::lock_guard lock(mutex_);
    return samples_;
  }
  std::vector<std::string> errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<float> samples_;
  std::vector<std::string> errors_;
};

// Where a sound stands out of the silence around it, over interleaved samples.
// A server starved of the processor (a loaded machine; it runs without
// real-time priority here) fills what a stream did not deliver in time with
// exact zeros: runs of such frames inside the burst are left out, so what is
// measured is what was played, in order.
struct Burst {
  std::size_t first = 0;  // frame
  std::size_t frames = 0;       // sounding frames, from the first to the last, without fill
  double rms = 0;               // over the sounding frames, every channel
  std::size_t crossings = 0;    // sign changes of the first channel
  double channel_mismatch = 0;  // largest difference between channels of one frame
};

constexpr float kAudible = 0.05f;
// Longer than any run of zero samples a tone of this test holds at a crossing.
constexpr std::size_t kFillRun = 4;

std::optional<Burst> find_burst(const std::vector<float>& samples, std::uint16_t channels) {
  std::size_t frames = samples.size() / channels;
  std::optional<std::size_t> first;
  std::size_t last = 0;
  for (std::size_t f = 0; f < frames; ++f) {
    if (std::fabs(samples[f * channels]) > kAudible) {
      if (!first) first = f;
      last = f;
    }
  }
  if (!first) return std::nullopt;
  auto silent = [&](std::size_t f) {
    for (std::uint16_t c = 0; c < channels; ++c) {
      if (samples[f * channels + c] != 0.0f) return false;
    }
    return true;
  };
  Burst burst;
  burst.first = *first;
  double sum = 0;
  std::optional<float> previous;
  for (std::size_t f = *first; f <= last;) {
    std::size_t run = 0;
    while (f + run <= last && silent(f + run)) ++run;
    if (run >= kFillRun) {
      f += run;
      continue;
    }
    for (std::size_t end = f + std::max<std::size_t>(run, 1); f < end; ++f) {
      for (std::uint16_t c = 0; c < channels; ++c) {
        float x = samples[f * channels + c];
        sum += double(x) * x;
        burst.channel_mismatch = std::max<double>(burst.channel_mismatch, std::fabs(x - samples[f * channels]));
      }
      float x = samples[f * channels];
      if (previous && (x >= 0) != (*previous >= 0)) ++burst.crossings;
      previous = x;
      ++burst.frames;
    }
  }
  burst.rms = std::sqrt(sum / double(burst.frames * channels));
  return burst;
}

// True once a burst has been followed by `quiet_frames` of silence.
bool burst_ended(const std::vector<float>& samples, std::uint16_t channels, std::size_t quiet_frames) {
  auto burst = find_burst(samples, channels);
  if (!burst) return false;
  std::size_t last_loud = samples.size() / channels;
  while (last_loud > 0 && std::fabs(samples[(last_loud - 1) * channels]) <= kAudible) --last_loud;
  return samples.size() / channels >= last_loud + quiet_frames;
}

class PulseAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = PulseServer::start(scratch_.path());
    if (!started) GTEST_SKIP() << "skipped: no audio server (" << started.error() << ")";
    server_ = std::move(started).value();
    host_ = make_pulse_audio_host("murmex tests", server_->address());
  }

  // A 16-bit sound made by sox from `effects` into the scratch folder.
  fs::path sox_sound(const std::string& name, std::uint32_t rate, std::uint16_t channels,
                     const std::vector<std::string>& effects) {
    fs::path out = scratch_ / name;
    std::vector<std::string> args = {"-n", "-r", std::to_string(rate), "-c", std::to_string(channels), "-b", "16",
                                     "-e", "signed-integer", out.string()};
    args.insert(args.end(), effects.begin(), effects.end());
    auto ran = test_support::run_program("/usr/bin/sox", args, {}, scratch_.path());
    EXPECT_TRUE(ran.ok() && ran->exit_code == 0) << (ran.ok() ? ran->err : ran.error());
    return out;
  }

  std::shared_ptr<AudioEndpoint> endpoint(DataFlow flow, const std::string& display_name) {
    auto endpoints = host_->active_endpoints();
    if (!endpoints) return nullptr;
    for (auto& e : *endpoints) {
      if (e->data_flow() == flow && e->name().ok() && e->name().value() == display_name) return e;
    }
    return nullptr;
  }

  ScratchDir scratch_{"pa"};
  std::unique_ptr<PulseServer> server_;
  std::shared_ptr<AudioHost> host_;
};

TEST_F(PulseAudioTest, ListsSourcesAndSinksAndFindsTheDefaults) {
  ASSERT_TRUE(server_->add_null_sink("desk", "Desk Speakers", 48000, 2).ok());
  ASSERT_TRUE(server_->add_null_sink("headset", "Headset", 16000, 1).ok());
  ASSERT_TRUE(server_->pactl({"set-default-source", "headset.monitor"}).ok());
  ASSERT_TRUE(server_->pactl({"set-default-sink", "desk"}).ok());

  auto endpoints = host_->active_endpoints();
  ASSERT_TRUE(endpoints.ok()) << endpoints.error();
  std::vector<std::string> listed;
  for (auto& e : *endpoints) {
    listed.push_back(fmt::format("{} {}", e->data_flow() == DataFlow::Capture ? "in" : "out", e->name().value()));
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"in Monitor of Desk Speakers", "in Monitor of Headset",
                                              "out Desk Speakers", "out Headset"}));

  auto mic = host_->default_endpoint(DataFlow::Capture);
  ASSERT_NE(mic, nullptr);
  EXPECT_EQ(mic->name().value(), "Monitor of Headset");
  EXPECT_EQ(mic->default_input_format().value(), (StreamFormat{1, 16000, std::nullopt, SampleFormat::I16}));
  EXPECT_FALSE(mic->default_output_format().ok());
  // The device's own format leads; the server converts to the others.
  auto ranges = mic->supported_input_formats();
  ASSERT_TRUE(ranges.ok());
  std::vector<SampleFormat> formats;
  for (const auto& r : *ranges) {
    EXPECT_EQ(r.channels, 1);
    EXPECT_LE(r.min_sample_rate, 16000u);
    EXPECT_GE(r.max_sample_rate, 192000u);
    formats.push_back(r.sample_format);
  }
  EXPECT_EQ(formats, (std::vector<SampleFormat>{SampleFormat::I16, SampleFormat::F32, SampleFormat::I32,
                                                SampleFormat::U8}));

  auto speakers = host_->default_endpoint(DataFlow::Render);
  ASSERT_NE(speakers, nullptr);
  EXPECT_EQ(speakers->name().value(), "Desk Speakers");
  EXPECT_EQ(speakers->default_output_format().value(), (StreamFormat{2, 48000, std::nullopt, SampleFormat::I16}));
  EXPECT_FALSE(speakers->build_input_stream({2, 48000, std::nullopt, SampleFormat::I16}, nullptr, nullptr).ok());

  // The speakers' mute switch is the default sink's.
  ASSERT_TRUE(host_->set_default_output_mute(true).ok());
  EXPECT_EQ(server_->pactl({"get-sink-mute", "desk"}).value(), "Mute: yes\n");
  ASSERT_TRUE(host_->set_default_output_mute(false).ok());
  EXPECT_EQ(server_->pactl({"get-sink-mute", "desk"}).value(), "Mute: no\n");
}

TEST(PulseAudioWithoutServer, EveryCallFailsAndThereIsNoDefault) {
  ScratchDir scratch("pa");
  auto host = make_pulse_audio_host("murmex tests", "unix:" + (scratch / "nothing").string());
  auto endpoints = host->active_endpoints();
  ASSERT_FALSE(endpoints.ok());
  EXPECT_NE(endpoints.error().find("cannot reach the sound server"), std::string::npos) << endpoints.error();
  EXPECT_EQ(host->default_endpoint(DataFlow::Capture), nullptr);
  EXPECT_EQ(host->default_endpoint(DataFlow::Render), nullptr);
  EXPECT_FALSE(host->set_default_output_mute(true).ok());
}

// A tone played into a sink by another program comes out of the monitor at
// the sink's rate, at its level and length, in whatever format the stream
// asked for.
TEST_F(PulseAudioTest, CapturedToneMatchesWhatWasPlayed) {
  struct Case {
    std::uint32_t rate;
    std::uint16_t channels;
    SampleFormat format;
  };
  const Case cases[] = {{48000, 2, SampleFormat::F32}, {16000, 1, SampleFormat::I16}, {44100, 1, SampleFormat::U8},
                        {22050, 2, SampleFormat::I32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} Hz, {} channels, {}", c.rate, c.channels, sample_format_name(c.format)));
    std::string sink = fmt::format("tone{}", c.rate);
    auto module = server_->add_null_sink(sink, "Tone " + sink, c.rate, c.channels);
    ASSERT_TRUE(module.ok()) << module.error();
    // The lead-in of silence is what the server may write over when the
    // sound starts (it renders ahead and rewinds for a new stream, and a
    // monitor cannot take back what it already handed out).
    fs::path tone = sox_sound(sink + ".wav", c.rate, c.channels,
                              {"synth", "1.0", "sine", "440", "vol", "0.5", "pad", "0.2", "0.2"});
    auto mic = endpoint(DataFlow::Capture, "Monitor of Tone " + sink);
    ASSERT_NE(mic, nullptr);
    Delivered got;
    auto stream = mic->build_input_stream({c.channels, c.rate, std::nullopt, c.format}, got.input(), got.error());
    ASSERT_TRUE(stream.ok()) << stream.error();
    ASSERT_TRUE(stream.value()->play().ok());
    auto played = server_->play(tone, sink);
    ASSERT_TRUE(played.ok()) << played.error();
    ASSERT_TRUE(got.wait([&](const auto& samples, const auto&) {
      return burst_ended(samples, c.channels, c.rate / 5);
    })) << "the tone never came out of the monitor";
    stream.value().reset();

    auto burst = find_burst(got.samples(), c.channels);
    ASSERT_TRUE(burst.has_value());
    // One second, give or take the part of a period below the threshold at either end.
    EXPECT_NEAR(double(burst->frames), double(c.rate), c.rate / 440.0);
    EXPECT_NEAR(burst->rms, 0.5 / std::sqrt(2.0), 0.01);
    // 440 periods in the frames the stream called one second: the rate is the sink's.
    EXPECT_NEAR(double(burst->crossings), 880.0, 3.0);
    EXPECT_LT(burst->channel_mismatch, 0.01);
    EXPECT_TRUE(got.errors().empty());
    ASSERT_TRUE(server_->remove_module(*module).ok());
  }
}

// Speech played at the sink's own rate and format passes the server untouched.
TEST_F(PulseAudioTest, CapturedSpeechEqualsThePlayedSamples) {
  fs::path speech = scratch_ / "speech.wav";
  auto spoken = test_support::run_program("/usr/bin/espeak-ng", {"-w", speech.string(), "Blood pressure is stable."},
                                          {}, scratch_.path());
  ASSERT_TRUE(spoken.ok() && spoken->exit_code == 0);
  fs::path raw = scratch_ / "speech.raw";
  auto converted = test_support::run_program("/usr/bin/sox", {speech.string(), "-t", "raw", "-e", "signed-integer",
                                                              "-b", "16", "-r", "22050", "-c", "1", raw.string()},
                                             {}, scratch_.path());
  ASSERT_TRUE(converted.ok() && converted->exit_code == 0);
  std::string bytes = test_support::read_file(raw);
  std::vector<std::int16_t> played(bytes.size() / 2);
  std::memcpy(played.data(), bytes.data(), played.size() * 2);

  ASSERT_TRUE(server_->add_null_sink("voice", "Voice", 22050, 1).ok());
  auto mic = endpoint(DataFlow::Capture, "Monitor of Voice");
  ASSERT_NE(mic, nullptr);
  std::mutex mutex;
  std::condition_variable grown;
  std::vector<std::int16_t> captured;
  auto stream = mic->build_input_stream(
      {1, 22050, std::nullopt, SampleFormat::I16},
      [&](const ConstAudioBuffer& buffer) {
        std::lock_guard lock(mutex);
        std::size_t at = captured.size();
        captured.resize(at + buffer.bytes.size() / 2);
        std::memcpy(captured.data() + at, buffer.bytes.data(), (captured.size() - at) * 2);
        grown.notify_all();
      },
      nullptr);
  ASSERT_TRUE(stream.ok() && stream.value()->play().ok());
  ASSERT_TRUE(server_->play(speech, "voice").ok());

  auto first_sound = [](const std::vector<std::int16_t>& s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == 0) ++i;
    return i;
  };
  std::size_t lead = first_sound(played);
  std::unique_lock lock(mutex);
  ASSERT_TRUE(grown.wait_for(lock, std::chrono::seconds(15), [&] {
    return captured.size() >= first_sound(captured) + (played.size() - lead) + 2205;
  }));
  std::size_t start = first_sound(captured);
  std::vector<std::int16_t> heard(captured.begin() + std::ptrdiff_t(start),
                                  captured.begin() + std::ptrdiff_t(start + played.size() - lead));
  std::vector<std::int16_t> expected(played.begin() + std::ptrdiff_t(lead), played.end());
  EXPECT_EQ(heard, expected);
  // Then silence again.
  for (std::size_t i = start + expected.size(); i < start + expected.size() + 2205; ++i) ASSERT_EQ(captured[i], 0);
}

// What an output stream writes is what the sink plays: checked on the sink's monitor.
TEST_F(PulseAudioTest, OutputStreamPlaysWhatItsCallbackWrote) {
  ASSERT_TRUE(server_->add_null_sink("speakers", "Speakers", 48000, 2).ok());
  auto speakers = endpoint(DataFlow::Render, "Speakers");
  auto monitor = endpoint(DataFlow::Capture, "Monitor of Speakers");
  ASSERT_TRUE(speakers && monitor);
  Delivered heard;
  auto listening = monitor->build_input_stream({2, 48000, std::nullopt, SampleFormat::F32}, heard.input(), nullptr);
  ASSERT_TRUE(listening.ok() && listening.value()->play().ok());

  // Half a second of tone after a lead-in of silence (see above).
  constexpr std::size_t kLeadFrames = 9600;
  constexpr std::size_t kToneFrames = 24000;
  std::size_t written = 0;  // on the stream's thread only
  // Half a second queued at the server, so a test thread starved on a loaded
  // machine does not leave the sink without data (the server then fills and
  // rewinds, and its monitor loses part of the tone).
  auto output = speakers->build_output_stream(
      {2, 48000, 24000u, SampleFormat::F32},
      [&](const AudioBuffer& buffer) {
        auto* out = reinterpret_cast<float*>(buffer.bytes.data());
        std::size_t frames = buffer.bytes.size() / (2 * sizeof(float));
        for (std::size_t f = 0; f < frames; ++f, ++written) {
          std::size_t t = written - std::min(written, kLeadFrames);
          bool tone = written >= kLeadFrames && t < kToneFrames;
          float x = tone ? 0.25f * std::sin(2.0f * 3.14159265f * 1000.0f * float(t) / 48000.0f) : 0.f;
          out[2 * f] = out[2 * f + 1] = x;
        }
      },
      nullptr);
  ASSERT_TRUE(output.ok()) << output.error();
  ASSERT_TRUE(output.value()->play().ok());
  // Until the whole tone has come out and silence after it: a server starved
  // of the processor can leave a gap of fill longer than that silence inside
  // the tone, and what follows the gap still comes.
  bool ended = heard.wait([&](const auto& samples, const auto&) {
    auto sounding = find_burst(samples, 2);
    return sounding && sounding->frames + 48 >= kToneFrames && burst_ended(samples, 2, 9600);
  });
  output.value().reset();
  listening.value().reset();

  auto burst = find_burst(heard.samples(), 2);
  ASSERT_TRUE(burst.has_value());
  EXPECT_TRUE(ended) << "the monitor heard " << burst->frames << " of the tone's " << kToneFrames << " frames";
  EXPECT_NEAR(double(burst->frames), double(kToneFrames), 48.0);
  EXPECT_NEAR(burst->rms, 0.25 / std::sqrt(2.0), 0.005);
  EXPECT_NEAR(double(burst->crossings), 1000.0, 3.0);
}

// A device removed while it records ends the stream with one error naming
// it, and the endpoint fails every call from then on, as an unplugged
// microphone does.
TEST_F(PulseAudioTest, RemovedDeviceEndsTheRecordingOnIt) {
  auto module = server_->add_null_sink("usb", "USB Headset", 48000, 1);
  ASSERT_TRUE(module.ok());
  ASSERT_TRUE(server_->add_null_sink("builtin", "Built-in Audio", 48000, 1).ok());
  auto mic = endpoint(DataFlow::Capture, "Monitor of USB Headset");
  ASSERT_NE(mic, nullptr);
  Delivered got;
  auto stream = mic->build_input_stream({1, 48000, std::nullopt, SampleFormat::F32}, got.input(), got.error());
  ASSERT_TRUE(stream.ok() && stream.value()->play().ok());
  ASSERT_TRUE(got.wait([](const auto& samples, const auto&) { return samples.size() >= 4800; }));

  ASSERT_TRUE(server_->remove_module(*module).ok());
  ASSERT_TRUE(got.wait([](const auto&, const auto& errors) { return !errors.empty(); }));
  auto errors = got.errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("The audio device `Monitor of USB Headset` is no longer available: ", 0), 0u)
      << errors[0];
  // The server did not move the stream to the other device: nothing more arrives.
  std::size_t delivered = got.samples().size();
  ASSERT_TRUE(server_->pactl({"list", "short", "source-outputs"}).ok());
  EXPECT_EQ(server_->pactl({"list", "short", "source-outputs"}).value(), "");
  EXPECT_EQ(got.samples().size(), delivered);

  EXPECT_FALSE(mic->name().ok());
  EXPECT_FALSE(mic->default_input_format().ok());
  EXPECT_FALSE(mic->supported_input_formats().ok());
  EXPECT_FALSE(mic->build_input_stream({1, 48000, std::nullopt, SampleFormat::F32}, nullptr, nullptr).ok());
  EXPECT_EQ(endpoint(DataFlow::Capture, "Monitor of USB Headset"), nullptr);
  EXPECT_NE(endpoint(DataFlow::Capture, "Monitor of Built-in Audio"), nullptr);
  stream.value().reset();  // a dead stream goes quietly
  EXPECT_EQ(got.errors().size(), 1u);
}

}  // namespace
}  // namespace murmex::platform::linux_desktop
