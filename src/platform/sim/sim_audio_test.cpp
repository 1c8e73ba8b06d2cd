// The simulated audio host: scripted capture in any format, failures and
// stalls on demand, recorded playback, and the endpoint list and defaults.
#include "platform/sim/sim_audio.h"

#include <condition_variable>
#include <cstring>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

namespace murmex::platform::sim {
namespace {

using namespace std::chrono_literals;

// What an input stream handed to its callbacks, gathered across threads.
struct Collector {
  std::mutex mutex;
  std::vector<std::vector<std::byte>> buffers;
  std::vector<std::uint16_t> channels;
  std::vector<std::string> errors;
  std::vector<std::thread::id> threads;

  InputCallback input() {
    return [this](const ConstAudioBuffer& b) {
      std::lock_guard lock(mutex);
      buffers.emplace_back(b.bytes.begin(), b.bytes.end());
      channels.push_back(b.channels);
      threads.push_back(std::this_thread::get_id());
    };
  }
  StreamErrorCallback error() {
    return [this](const std::string& message) {
      std::lock_guard lock(mutex);
      errors.push_back(message);
      threads.push_back(std::this_thread::get_id());
    };
  }
};

template <typename T>
std::vector<T> as(const std::vector<std::byte>& bytes) {
  std::vector<T> out(bytes.size() / sizeof(T));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
  return out;
}

constexpr StreamFormat kStereoI16{2, 16000, std::nullopt, SampleFormat::I16};
constexpr StreamConfig kStereoI16Config{2, 16000, std::nullopt, SampleFormat::I16};

TEST(SimAudio, FedBuffersArriveInOrderInTheStreamsFormatOnAThreadOfItsOwn) {
  SimAudioHost host;
  auto mic = host.add_input("Mic", kStereoI16);
  // Fed before any stream runs: held for the first stream that starts.
  mic->feed(SimBuffer::raw<std::int16_t>(SampleFormat::I16, std::vector<std::int16_t>{1, -2, 3, -4}));

  Collector got;
  auto stream = mic->build_input_stream(kStereoI16Config, got.input(), got.error());
  ASSERT_TRUE(stream.ok());
  ASSERT_TRUE(stream.value()->play().ok());
  // A buffer in another format reaches the stream converted to its format.
  mic->feed(SimBuffer::from_floats(SampleFormat::F32, std::vector<float>{0.5f, -0.5f}));
  ASSERT_TRUE(mic->wait_drained());

  std::lock_guard lock(got.mutex);
  ASSERT_EQ(got.buffers.size(), 2u);
  EXPECT_EQ(as<std::int16_t>(got.buffers[0]), (std::vector<std::int16_t>{1, -2, 3, -4}));
  EXPECT_EQ(as<std::int16_t>(got.buffers[1]), (std::vector<std::int16_t>{16384, -16384}));
  EXPECT_EQ(got.channels, (std::vector<std::uint16_t>{2, 2}));
  EXPECT_NE(got.threads[0], std::this_thread::get_id());
  EXPECT_EQ(mic->built_configs(), std::vector<StreamConfig>{kStereoI16Config});
}

TEST(SimAudio, StalledEndpointHoldsItsAudioUntilResumed) {
  SimAudioHost host;
  auto mic = host.add_input("Mic");
  Collector got;
  auto stream = mic->build_input_stream({1, 48000, std::nullopt, SampleFormat::F32}, got.input(), got.error());
  ASSERT_TRUE(stream.ok() && stream.value()->play().ok());
  mic->stall();
  mic->feed(SimBuffer::silence(SampleFormat::F32, 8));
  mic->feed(SimBuffer::silence(SampleFormat::F32, 8));
  EXPECT_FALSE(mic->wait_drained(50ms));
  EXPECT_EQ(mic->delivered_buffers(), 0u);
  mic->resume();
  ASSERT_TRUE(mic->wait_drained());
  EXPECT_EQ(mic->delivered_buffers(), 2u);
}

TEST(SimAudio, IdleFillKeepsACapturingDeviceDelivering) {
  SimAudioHost host;
  auto mic = host.add_input("Mic");
  Collector got;
  auto stream = mic->build_input_stream({1, 48000, std::nullopt, SampleFormat::F32}, got.input(), got.error());
  ASSERT_TRUE(stream.ok() && stream.value()->play().ok());
  mic->set_idle_fill(SimBuffer::silence(SampleFormat::F32, 480), 1ms);
  EXPECT_TRUE(mic->wait_delivered(3));
  stream.value().reset();
  // Once destroyed, a stream delivers nothing more.
  const auto delivered = mic->delivered_buffers();
  EXPECT_EQ(mic->running_streams(), 0u);
  EXPECT_EQ(mic->delivered_buffers(), delivered);
}

TEST(SimAudio, FailuresOnDemand) {
  struct Case {
    const char* name;
    std::function<void(SimEndpoint&)> arrange;
    std::function<std::string(SimEndpoint&)> act;  // the error text, or "" on success
  };
  auto err = [](const auto& result) { return result.ok() ? std::string() : result.error(); };
  const StreamConfig config{1, 48000, std::nullopt, SampleFormat::F32};
  auto build = [&](SimEndpoint& e) { return err(e.build_input_stream(config, [](const ConstAudioBuffer&) {}, {})); };
  const Case cases[] = {
      {"name", [](SimEndpoint& e) { e.fail_name("no name"); }, [&](SimEndpoint& e) { return err(e.name()); }},
      {"default", [](SimEndpoint& e) { e.fail_default_format("no default"); },
       [&](SimEndpoint& e) { return err(e.default_input_format()); }},
      {"ranges", [](SimEndpoint& e) { e.fail_supported_formats("no ranges"); },
       [&](SimEndpoint& e) { return err(e.supported_input_formats()); }},
      {"build", [](SimEndpoint& e) { e.fail_build("refused"); }, build},
      {"denied", [](SimEndpoint& e) { e.deny_access(); }, build},
      {"play", [](SimEndpoint& e) { e.fail_play("will not start"); },
       [&](SimEndpoint& e) {
         auto stream = e.build_input_stream(config, [](const ConstAudioBuffer&) {}, {});
         return stream.ok() ? err(stream.value()->play()) : std::string("build failed");
       }},
      {"unplugged", [](SimEndpoint& e) { e.unplug(); }, build},
  };
  const std::string expected[] = {"no name", "no default", "no ranges", "refused", kAccessDeniedMessage,
                                  "will not start", kUnpluggedMessage};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    SimEndpoint endpoint(DataFlow::Capture, "Mic", SimAudioHost::kDefaultInputFormat);
    EXPECT_EQ(cases[i].act(endpoint), "");
    cases[i].arrange(endpoint);
    EXPECT_EQ(cases[i].act(endpoint), expected[i]);
    if (i + 1 < std::size(cases)) {  // unplugging is for good
      endpoint.clear_failures();
      EXPECT_EQ(cases[i].act(endpoint), "");
    }
  }
}

TEST(SimAudio, StreamErrorsAndUnpluggingReachTheRunningStream) {
  SimAudioHost host;
  auto mic = host.add_input("Mic");
  Collector got;
  auto stream = mic->build_input_stream({1, 48000, std::nullopt, SampleFormat::F32}, got.input(), got.error());
  ASSERT_TRUE(stream.ok() && stream.value()->play().ok());
  mic->raise_stream_error("glitch");
  mic->unplug();
  mic->feed(SimBuffer::silence(SampleFormat::F32, 4));
  ASSERT_TRUE(mic->wait_drained());
  // Both errors arrive in order; the buffer fed after unplugging never does.
  std::lock_guard lock(got.mutex);
  EXPECT_EQ(got.errors, (std::vector<std::string>{"glitch", kUnpluggedMessage}));
  EXPECT_TRUE(got.buffers.empty());
  EXPECT_EQ(host.default_endpoint(DataFlow::Capture), nullptr);
  EXPECT_TRUE(host.active_endpoints()->empty());
}

TEST(SimAudio, OutputStreamsRecordWhatTheCallbackWrote) {
  SimAudioHost host;
  auto speaker = host.add_output("Speakers", {2, 8000, std::nullopt, SampleFormat::I16});
  speaker->set_output_period(2);
  std::mutex mutex;
  std::condition_variable three_done;
  int calls = 0;
  auto stream = speaker->build_output_stream(
      {2, 8000, std::nullopt, SampleFormat::I16},
      [&](const AudioBuffer& b) {
        std::lock_guard lock(mutex);
        if (calls >= 3) {
          std::memset(b.bytes.data(), 0, b.bytes.size());
          return;
        }
        std::vector<float> values(b.sample_count(), 0.25f * static_cast<float>(calls));
        encode_samples(b.format, values, b.bytes);
        if (++calls == 3) three_done.notify_all();
      },
      {});
  ASSERT_TRUE(stream.ok() && stream.value()->play().ok());
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(three_done.wait_for(lock, 10s, [&] { return calls >= 3; }));
  }
  stream.value().reset();
  ASSERT_TRUE(speaker->wait_ended_playbacks(1, 0s));
  auto played = speaker->playbacks();
  ASSERT_EQ(played.size(), 1u);
  EXPECT_TRUE(played[0].ended);
  EXPECT_EQ(played[0].config.channels, 2);
  ASSERT_GE(played[0].samples.size(), 12u);
  const std::vector<float> first(played[0].samples.begin(), played[0].samples.begin() + 12);
  EXPECT_EQ(first, (std::vector<float>{0, 0, 0, 0, 0.25f, 0.25f, 0.25f, 0.25f, 0.5f, 0.5f, 0.5f, 0.5f}));
}

TEST(SimAudio, HostListsEndpointsInOrderWithDefaultsAndFailures) {
  SimAudioHost host;
  auto mic1 = host.add_input("Mic 1");
  auto speakers = host.add_output("Speakers");
  auto mic2 = host.add_input("Mic 2");
  auto list = host.active_endpoints();
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ(list->at(1), speakers);
  EXPECT_EQ(host.default_endpoint(DataFlow::Capture), mic1);
  EXPECT_EQ(host.default_endpoint(DataFlow::Render), speakers);
  host.set_default(DataFlow::Capture, mic2);
  EXPECT_EQ(host.default_endpoint(DataFlow::Capture), mic2);
  host.set_default(DataFlow::Render, nullptr);
  EXPECT_EQ(host.default_endpoint(DataFlow::Render), nullptr);
  // Format queries of the other direction fail.
  EXPECT_FALSE(speakers->default_input_format().ok());
  EXPECT_FALSE(mic1->default_output_format().ok());

  host.fail_enumeration("enumerator gone");
  auto failed = host.active_endpoints();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "enumerator gone");
  host.restore_enumeration();
  EXPECT_TRUE(host.active_endpoints().ok());
  EXPECT_EQ(host.enumerations(), 3u);
}

}  // namespace
}  // namespace murmex::platform::sim
