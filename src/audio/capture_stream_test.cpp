// The microphone stream: the choice of format, every sample conversion and the
// down-mix, the stop handshake of the capture callback, the per-device cache
// and the set-up errors, over the simulated audio host.
#include "audio/capture_stream.h"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "audio/access_denied.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "platform/sim/sim_audio.h"

namespace murmex::audio {
namespace {

using platform::SampleFormat;
using platform::StreamFormat;
using platform::StreamFormatRange;
using platform::sim::SimAudioHost;
using platform::sim::SimBuffer;

constexpr const char* kCaptureTarget = "murmex_app_lib::audio_toolkit::audio::recorder";

// ---- format choice -------------------------------------------------------------

TEST(CaptureFormatChoice, PicksTheMostPreferredRangeHoldingTheDefaultRate) {
  const StreamFormat def{2, 48000, std::nullopt, SampleFormat::I24};
  const platform::BufferSizeRange sizes{64, 4096};
  struct Case {
    const char* name;
    std::vector<StreamFormatRange> ranges;
    StreamFormat expected;
  };
  const Case cases[] = {
      {"f32 beats i16 beats i32",
       {{2, 8000, 96000, std::nullopt, SampleFormat::I32},
        {1, 8000, 96000, std::nullopt, SampleFormat::I16},
        {4, 44100, 48000, sizes, SampleFormat::F32}},
       {4, 48000, sizes, SampleFormat::F32}},
      {"i16 beats i32 listed first",
       {{2, 48000, 48000, std::nullopt, SampleFormat::I32}, {1, 48000, 48000, std::nullopt, SampleFormat::I16}},
       {1, 48000, std::nullopt, SampleFormat::I16}},
      {"of equal formats the first listed wins",
       {{1, 16000, 48000, std::nullopt, SampleFormat::I16}, {2, 48000, 96000, sizes, SampleFormat::I16}},
       {1, 48000, std::nullopt, SampleFormat::I16}},
      {"a range without the default rate is passed over",
       {{1, 8000, 44100, std::nullopt, SampleFormat::F32}, {2, 48000, 48000, std::nullopt, SampleFormat::U8}},
       {2, 48000, std::nullopt, SampleFormat::U8}},
      {"other formats rank alike, so the first stays",
       {{1, 48000, 48000, std::nullopt, SampleFormat::U8}, {2, 48000, 48000, std::nullopt, SampleFormat::I8}},
       {1, 48000, std::nullopt, SampleFormat::U8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log::ScopedCapture logs;
    EXPECT_EQ(choose_input_format(def, c.ranges), c.expected);
    EXPECT_TRUE(logs->records().empty());
  }
}

TEST(CaptureFormatChoice, FallsBackToTheDefaultWithAWarning) {
  const StreamFormat def{2, 44100, std::nullopt, SampleFormat::I16};
  {
    log::ScopedCapture logs;
    const std::vector<StreamFormatRange> none{{1, 48000, 96000, std::nullopt, SampleFormat::F32}};
    EXPECT_EQ(choose_input_format(def, none), def);
    auto warned = logs->find("No supported config matched device default rate 44100, using default config");
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].level, log::Level::Warn);
    EXPECT_EQ(warned[0].target, kCaptureTarget);
  }
  {
    log::ScopedCapture logs;
    EXPECT_EQ(choose_input_format(def, Error{"device gone"}), def);
    EXPECT_EQ(logs->find("Could not enumerate input configs (device gone), using device default").size(), 1u);
  }
}

// ---- capture callback --------------------------------------------------------------

struct Capture {
  Capture(SampleFormat format, std::uint16_t channels) {
    auto [tx, rx] = channel<AudioChunk>();
    receiver = std::move(rx);
    auto made = make_capture_callback(format, channels, std::move(tx), flag);
    EXPECT_TRUE(made.ok());
    if (made.ok()) callback = std::move(made).value();
    this->format = format;
    this->channels = channels;
  }
  void deliver(const SimBuffer& buffer) { callback({buffer.format, channels, buffer.bytes}); }
  // Every chunk sent so far.
  std::vector<AudioChunk> sent() {
    std::vector<AudioChunk> out;
    for (;;) {
      auto [chunk, status] = receiver.try_recv();
      if (!chunk) return out;
      out.push_back(std::move(*chunk));
    }
  }

  SampleFormat format;
  std::uint16_t channels;
  std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);
  Receiver<AudioChunk> receiver;
  platform::InputCallback callback;
};

template <typename T>
SimBuffer raw(SampleFormat format, std::vector<T> samples) {
  return SimBuffer::raw<T>(format, samples);
}

TEST(CaptureCallback, ConvertsEverySupportedFormatToFloat) {
  struct Case {
    SampleFormat format;
    SimBuffer input;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {SampleFormat::I8, raw<std::int8_t>(SampleFormat::I8, {-128, -64, 0, 1, 127}),
       {-1.0f, -0.5f, 0.0f, 1.0f / 128, 127.0f / 128}},
      {SampleFormat::I16, raw<std::int16_t>(SampleFormat::I16, {-32768, -16384, 0, 1, 32767}),
       {-1.0f, -0.5f, 0.0f, 1.0f / 32768, 32767.0f / 32768}},
      {SampleFormat::I32, raw<std::int32_t>(SampleFormat::I32, {INT32_MIN, -(1 << 30), 0, 1 << 16, INT32_MAX}),
       {-1.0f, -0.5f, 0.0f, 1.0f / 32768, 1.0f}},
      {SampleFormat::U8, raw<std::uint8_t>(SampleFormat::U8, {0, 64, 128, 192, 255}),
       {-1.0f, -0.5f, 0.0f, 0.5f, 127.0f / 128}},
      {SampleFormat::F32, raw<float>(SampleFormat::F32, {-1.5f, -0.25f, 0.0f, 0.75f, 2.0f}),
       {-1.5f, -0.25f, 0.0f, 0.75f, 2.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::sample_format_name(c.format));
    Capture capture(c.format, 1);
    capture.deliver(c.input);
    auto sent = capture.sent();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_FALSE(sent[0].is_end_of_stream());
    EXPECT_EQ(sent[0].samples, c.expected);
  }
}

TEST(CaptureCallback, RefusesFormatsOutsideTheTable) {
  for (SampleFormat format : {SampleFormat::I24, SampleFormat::I64, SampleFormat::U16, SampleFormat::U32,
                              SampleFormat::U64, SampleFormat::F64}) {
    auto [tx, rx] = channel<AudioChunk>();
    auto made = make_capture_callback(format, 1, tx, std::make_shared<std::atomic<bool>>(false));
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error(), fmt::format("Unsupported sample format: {}", platform::sample_format_name(format)));
  }
}

TEST(CaptureCallback, MixesCompleteFramesDownToTheirMean) {
  struct Case {
    std::uint16_t channels;
    std::vector<std::int16_t> input;
    std::vector<float> expected;
  };
  const Case cases[] = {
      // 2k + 1 samples: the odd one is a partial frame and is dropped.
      {2, {16384, 0, -32768, -16384, 8192}, {0.25f, -0.75f}},
      {3, {16384, 16384, -32768, 3, 3, 3, 7}, {0.0f, 3.0f / 32768}},
      {2, {1}, {}},
  };
  for (const auto& c : cases) {
    Capture capture(SampleFormat::I16, c.channels);
    capture.deliver(raw<std::int16_t>(SampleFormat::I16, c.input));
    auto sent = capture.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].samples, c.expected) << c.channels << " channels";
    // The worker gets an exact-size copy.
    EXPECT_EQ(sent[0].samples.capacity(), sent[0].samples.size());
  }
}

TEST(CaptureCallback, StopHandshakeSendsOneEndOfStreamThenDiscardsUntilCleared) {
  Capture capture(SampleFormat::F32, 1);
  const SimBuffer buffer = raw<float>(SampleFormat::F32, {0.5f, 0.25f});
  capture.deliver(buffer);
  capture.flag->store(true);
  capture.deliver(buffer);
  capture.deliver(buffer);
  capture.flag->store(false);
  capture.deliver(buffer);
  capture.flag->store(true);
  capture.deliver(buffer);

  auto sent = capture.sent();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_FALSE(sent[0].is_end_of_stream());
  EXPECT_TRUE(sent[1].is_end_of_stream());
  EXPECT_EQ(sent[2].samples, (std::vector<float>{0.5f, 0.25f}));
  EXPECT_TRUE(sent[3].is_end_of_stream());  // a second stop gets its own marker
}

TEST(CaptureCallback, LogsEveryBufferItCannotSendOnceTheWorkerIsGone) {
  Capture capture(SampleFormat::F32, 1);
  capture.receiver = Receiver<AudioChunk>();  // the worker ended
  log::ScopedCapture logs;
  capture.deliver(raw<float>(SampleFormat::F32, {0.1f}));
  capture.deliver(raw<float>(SampleFormat::F32, {}));
  auto failed = logs->find("Failed to send samples");
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_EQ(failed[0].level, log::Level::Error);
}

// ---- build_capture_stream ------------------------------------------------------------

struct Worker {
  Worker() {
    auto [tx, rx] = channel<AudioChunk>();
    sender = std::move(tx);
    receiver = std::move(rx);
  }
  Result<CaptureStream> open(const platform::AudioEndpoint& device) {
    return build_capture_stream(device, cache, sender, flag, *clock);
  }
  InputConfigCache cache;
  Sender<AudioChunk> sender;
  Receiver<AudioChunk> receiver;
  std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<Clock> clock = system_clock();
};

TEST(BuildCaptureStream, StreamsMonoChunksAtTheDeviceRate) {
  SimAudioHost host;
  auto mic = host.add_input("USB Mic", {2, 44100, std::nullopt, SampleFormat::F32});
  mic->set_supported_formats({{2, 8000, 48000, std::nullopt, SampleFormat::I16}});
  Worker worker;
  auto stream = worker.open(*mic);
  ASSERT_TRUE(stream.ok()) << stream.error();
  EXPECT_EQ(stream->sample_rate, 44100u);
  EXPECT_EQ(mic->built_configs().at(0), (platform::StreamConfig{2, 44100, std::nullopt, SampleFormat::I16}));

  mic->feed(raw<std::int16_t>(SampleFormat::I16, {16384, 16384, -16384, 0}));
  auto chunk = worker.receiver.recv_timeout(std::chrono::seconds(10)).first;
  ASSERT_TRUE(chunk.has_value());
  EXPECT_EQ(chunk->samples, (std::vector<float>{0.5f, -0.25f}));

  log::ScopedCapture logs;
  mic->raise_stream_error("buffer overrun");
  ASSERT_TRUE(mic->wait_drained());
  EXPECT_EQ(logs->find("Stream error: buffer overrun").size(), 1u);
}

TEST(BuildCaptureStream, ANamedDeviceIsQueriedOnceAndThenServedFromTheCache) {
  SimAudioHost host;
  auto mic = host.add_input("Mic", {1, 16000, std::nullopt, SampleFormat::I16});
  auto other = host.add_input("Other", {1, 48000, std::nullopt, SampleFormat::F32});
  Worker worker;
  {
    auto first = worker.open(*mic);
    ASSERT_TRUE(first.ok());
  }
  EXPECT_EQ(mic->calls().default_input_format, 1);
  EXPECT_EQ(mic->calls().supported_input_formats, 1);
  ASSERT_TRUE(worker.cache.entry().has_value());
  EXPECT_EQ(worker.cache.entry()->name, "Mic");

  log::ScopedCapture logs(log::Level::Debug);
  auto again = worker.open(*mic);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->sample_rate, 16000u);
  EXPECT_EQ(mic->calls().default_input_format, 1);
  EXPECT_EQ(mic->calls().supported_input_formats, 1);
  bool cached_record = false;
  for (const auto& r : logs->records()) {
    if (r.message.starts_with("mic worker init: fetch_config=") && r.message.find("(cached=true)") != std::string::npos)
      cached_record = true;
  }
  EXPECT_TRUE(cached_record);
  EXPECT_EQ(logs->find("Using device: Mic\nSample rate: 16000\nChannels: 1\nFormat: i16").size(), 1u);

  // Another named device replaces the one entry.
  ASSERT_TRUE(worker.open(*other).ok());
  EXPECT_EQ(worker.cache.entry()->name, "Other");
  EXPECT_EQ(worker.cache.lookup("Mic"), std::nullopt);
}

TEST(BuildCaptureStream, ADeviceWithoutAUsableNameIsQueriedEveryTime) {
  SimAudioHost host;
  auto unreadable = host.add_input("Mic");
  unreadable->fail_name("property store unavailable");
  auto empty = host.add_input("");
  for (auto* device : {unreadable.get(), empty.get()}) {
    Worker worker;
    ASSERT_TRUE(worker.open(*device).ok());
    ASSERT_TRUE(worker.open(*device).ok());
    EXPECT_EQ(device->calls().default_input_format, 2);
    EXPECT_FALSE(worker.cache.entry().has_value());
  }
}

TEST(BuildCaptureStream, SetUpErrorsCarryTheDevicesText) {
  struct Case {
    std::function<void(platform::sim::SimEndpoint&)> arrange;
    std::string expected;
  };
  const Case cases[] = {
      {[](auto& e) { e.fail_default_format("no endpoint format"); }, "Failed to fetch preferred config: no endpoint format"},
      {[](auto& e) { e.set_default_format({1, 48000, std::nullopt, SampleFormat::I24}); },
       "Unsupported sample format: i24"},
      {[](auto& e) { e.fail_build("exclusive mode"); }, "Failed to build input stream: exclusive mode"},
      {[](auto& e) { e.fail_play("device busy"); }, "Failed to start microphone stream: device busy"},
      {[](auto& e) { e.unplug(); }, std::string("Failed to fetch preferred config: ") + platform::sim::kUnpluggedMessage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    SimAudioHost host;
    auto mic = host.add_input("Mic");
    c.arrange(*mic);
    Worker worker;
    auto stream = worker.open(*mic);
    ASSERT_FALSE(stream.ok());
    EXPECT_EQ(stream.error(), c.expected);
    EXPECT_FALSE(worker.cache.entry().has_value());
    EXPECT_EQ(mic->running_streams(), 0u);
  }
}

TEST(BuildCaptureStream, ADeniedMicrophoneIsRecognisedAsSuch) {
  SimAudioHost host;
  auto mic = host.add_input("Mic");
  mic->deny_access();
  Worker worker;
  auto stream = worker.open(*mic);
  ASSERT_FALSE(stream.ok());
  EXPECT_TRUE(classify_access_denied(stream.error())) << stream.error();
}

TEST(AccessDenied, ClassifiesByLowerCasedText) {
  const std::pair<const char*, bool> cases[] = {
      {"Failed to build input stream: Access is denied. (0x80070005)", true},
      {"ACCESS IS DENIED", true},
      {"open /dev/snd: Permission Denied", true},
      {"HRESULT 0X80070005", true},
      {"access denied", false},
      {"Failed to start microphone stream: device busy", false},
      {"", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(classify_access_denied(text), expected) << text;
}

}  // namespace
}  // namespace murmex::audio
