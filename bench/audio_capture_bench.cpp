// Capture latency of the program's PulseAudio back end beside the server's own
// recorder (parec) and PortAudio (through ALSA's pulse plugin), all three
// listening to the same monitor source of a private server in the same run.
//
// A playback stream with 5 ms of buffering writes a loud step into a null
// sink; the instant the first loud sample is written is the start. Each
// listener notes when it first holds a loud sample after that. All three share
// the playback path, so their differences are the capture paths' own; the
// figures are medians over the rounds.
//
// Usage: audio_capture_bench [ROUNDS]      (default 30)
// Needs pulseaudio, pulseaudio-utils and the ALSA pulse plugin (libasound2-plugins).
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/testing/test_files.h"
#include "platform/linux/audio/pulse_audio.h"
#include "platform/linux/audio/testing/pulse_server.h"

namespace {

using namespace murmex;
using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kRate = 48000;
constexpr float kLoud = 0.25f;

// The first instant a listener held a loud sample since it was armed.
struct Listener {
  std::atomic<bool> armed{false};
  std::atomic<std::int64_t> heard_ns{0};

  void take(const float* samples, std::size_t count) {
    if (!armed.load(std::memory_order_acquire)) return;
    for (std::size_t i = 0; i < count; ++i) {
      if (std::fabs(samples[i]) > kLoud) {
        heard_ns.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
        armed.store(false, std::memory_order_release);
        return;
      }
    }
  }
  void arm() {
    heard_ns.store(0);
    armed.store(true, std::memory_order_release);
  }
};

int pa_listen(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
              PaStreamCallbackFlags, void* data) {
  static_cast<Listener*>(data)->take(static_cast<const float*>(input), frames);
  return paContinue;
}

double median_ms(std::vector<double> values) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int fail(const std::string& message) {
  std::fprintf(stderr, "audio_capture_bench: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 30;
  test_support::ScratchDir scratch("pa_bench");
  auto server = test_support::PulseServer::start(scratch.path());
  if (!server) return fail("no audio server: " + server.error());
  if (auto sink = (*server)->add_null_sink("bench", "Bench", kRate, 1); !sink) return fail(sink.error());
  if (auto set = (*server)->pactl({"set-default-source", "bench.monitor"}); !set) return fail(set.error());

  // Ours.
  auto host = platform::linux_desktop::make_pulse_audio_host("murmex bench", (*server)->address());
  std::shared_ptr<platform::AudioEndpoint> monitor, sink;
  auto endpoints = host->active_endpoints();
  if (!endpoints) return fail(endpoints.error());
  for (auto& e : *endpoints) (e->data_flow() == platform::DataFlow::Capture ? monitor : sink) = e;
  if (!monitor || !sink) return fail("the null sink is not listed");
  Listener ours, parec, portaudio;
  auto capture = monitor->build_input_stream(
      {1, kRate, std::nullopt, platform::SampleFormat::F32},
      [&](const platform::ConstAudioBuffer& b) {
        ours.take(reinterpret_cast<const float*>(b.bytes.data()), b.bytes.size() / sizeof(float));
      },
      nullptr);
  if (!capture || !capture.value()->play()) return fail("our capture stream did not start");

  // parec, with the 10 ms of buffering our stream asks for.
  auto recording = (*server)->record_raw("bench.monitor", kRate, 1, 10, [&](std::span<const float> s) {
    parec.take(s.data(), s.size());
  });
  if (!recording) return fail(recording.error());

  // PortAudio: its ALSA host reaches the server through the pulse plugin's
  // default device, which records the default source.
  setenv("PULSE_SERVER", (*server)->address().c_str(), 1);
  if (Pa_Initialize() != paNoError) return fail("PortAudio did not start");
  PaStream* pa_stream = nullptr;
  PaDeviceIndex pa_device = Pa_GetDefaultInputDevice();
  for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (info && std::string(info->name) == "pulse" && info->maxInputChannels > 0) pa_device = i;
  }
  PaStreamParameters in{pa_device, 1, paFloat32, 0.010, nullptr};
  if (pa_device == paNoDevice || Pa_OpenStream(&pa_stream, &in, nullptr, kRate, 480, paNoFlag, pa_listen,
                                               &portaudio) != paNoError ||
      Pa_StartStream(pa_stream) != paNoError) {
    return fail("PortAudio's pulse device did not open");
  }

  // The step, written by a playback stream with 5 ms of buffering.
  std::atomic<bool> fire{false};
  std::atomic<std::int64_t> fired_ns{0};
  int loud_left = 0;  // on the playback thread only
  auto playback = sink->build_output_stream(
      {1, kRate, 240u, platform::SampleFormat::F32},
      [&](const platform::AudioBuffer& b) {
        auto* out = reinterpret_cast<float*>(b.bytes.data());
        std::size_t n = b.bytes.size() / sizeof(float);
        for (std::size_t i = 0; i < n; ++i) {
          if (loud_left == 0 && fire.exchange(false)) {
            loud_left = int(kRate / 10);
            fired_ns.store(Clock::now().time_since_epoch().count());
          }
          out[i] = loud_left > 0 ? 0.5f : 0.0f;
          if (loud_left > 0) --loud_left;
        }
      },
      nullptr);
  if (!playback || !playback.value()->play()) return fail("the playback stream did not start");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // all three settled

  std::vector<double> ours_ms, parec_ms, portaudio_ms;
  for (int r = 0; r < rounds; ++r) {
    ours.arm();
    parec.arm();
    portaudio.arm();
    fire = true;
    auto deadline = Clock::now() + std::chrono::seconds(3);
    while ((ours.armed || parec.armed || portaudio.armed) && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::int64_t start = fired_ns.load();
    auto add = [&](Listener& l, std::vector<double>& to) {
      if (!l.armed && l.heard_ns > start) to.push_back(double(l.heard_ns - start) / 1e6);
    };
    add(ours, ours_ms);
    add(parec, parec_ms);
    add(portaudio, portaudio_ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));  // the step ends, silence again
  }
  Pa_StopStream(pa_stream);
  Pa_CloseStream(pa_stream);
  Pa_Terminate();

  double o = median_ms(ours_ms), p = median_ms(parec_ms), a = median_ms(portaudio_ms);
  std::printf("rounds heard: ours %zu, parec %zu, portaudio %zu of %d\n", ours_ms.size(), parec_ms.size(),
              portaudio_ms.size(), rounds);
  std::printf("step written -> first loud sample held (median)\n");
  std::printf("  murmex PulseAudio back end  %7.2f ms\n", o);
  std::printf("  parec --latency-msec=10     %7.2f ms\n", p);
  std::printf("  PortAudio (ALSA pulse)      %7.2f ms\n", a);
  std::printf("ratio murmex / parec: %.2f   murmex / PortAudio: %.2f\n", o / p, o / a);
  return 0;
}
