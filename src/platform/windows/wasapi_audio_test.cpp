#include "platform/windows/wasapi_audio.h"

#include <audioclient.h>
#include <endpointvolume.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/thread.h"
#include "platform/windows/com_ref.h"

namespace murmex::platform::windows {
namespace {

// Long enough only to catch a hang on a loaded machine.
constexpr auto kWasapiHangLimit = std::chrono::seconds(30);

GUID wasapi_wave_subformat(WORD tag) {
  return GUID{tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
}

WAVEFORMATEXTENSIBLE wasapi_extensible(WORD tag, WORD bits, WORD valid_bits, WORD channels, DWORD rate) {
  WAVEFORMATEXTENSIBLE format{};
  format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  format.Format.nChannels = channels;
  format.Format.nSamplesPerSec = rate;
  format.Format.wBitsPerSample = bits;
  format.Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  format.Format.nAvgBytesPerSec = rate * format.Format.nBlockAlign;
  format.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
  format.Samples.wValidBitsPerSample = valid_bits;
  format.SubFormat = wasapi_wave_subformat(tag);
  return format;
}

WAVEFORMATEXTENSIBLE wasapi_plain(WORD tag, WORD bits, WORD channels, DWORD rate) {
  WAVEFORMATEXTENSIBLE format = wasapi_extensible(tag, bits, bits, channels, rate);
  format.Format.wFormatTag = tag;
  format.Format.cbSize = 0;
  return format;
}

TEST(WasapiFormats, MixFormatsAreNamedAsTheProgramReadsThem) {
  WAVEFORMATEXTENSIBLE codec = wasapi_extensible(WAVE_FORMAT_PCM, 16, 16, 2, 48000);
  codec.SubFormat.Data4[7] ^= 0xFF;  // a GUID outside the wave family
  WAVEFORMATEXTENSIBLE truncated = wasapi_extensible(WAVE_FORMAT_PCM, 16, 16, 2, 48000);
  truncated.Format.cbSize = 0;  // says extensible, carries no sub-format
  struct Case {
    const char* what;
    WAVEFORMATEXTENSIBLE format;
    std::optional<StreamFormat> expected;
  };
  const Case cases[] = {
      {"float stereo", wasapi_extensible(WAVE_FORMAT_IEEE_FLOAT, 32, 32, 2, 48000),
       StreamFormat{2, 48000, std::nullopt, SampleFormat::F32}},
      {"16-bit mono", wasapi_extensible(WAVE_FORMAT_PCM, 16, 16, 1, 16000),
       StreamFormat{1, 16000, std::nullopt, SampleFormat::I16}},
      {"24 bits in 32", wasapi_extensible(WAVE_FORMAT_PCM, 32, 24, 2, 96000),
       StreamFormat{2, 96000, std::nullopt, SampleFormat::I32}},
      {"packed 24 bits", wasapi_extensible(WAVE_FORMAT_PCM, 24, 24, 2, 44100),
       StreamFormat{2, 44100, std::nullopt, SampleFormat::F32}},
      {"20 bits in 24", wasapi_extensible(WAVE_FORMAT_PCM, 24, 20, 2, 44100),
       StreamFormat{2, 44100, std::nullopt, SampleFormat::F32}},
      {"plain 8-bit", wasapi_plain(WAVE_FORMAT_PCM, 8, 1, 8000), StreamFormat{1, 8000, std::nullopt, SampleFormat::U8}},
      {"plain 64-bit float", wasapi_plain(WAVE_FORMAT_IEEE_FLOAT, 64, 6, 48000),
       StreamFormat{6, 48000, std::nullopt, SampleFormat::F32}},
      {"a-law", wasapi_plain(WAVE_FORMAT_ALAW, 8, 1, 8000), std::nullopt},
      {"codec sub-format", codec, std::nullopt},
      {"extensible without sub-format", truncated, std::nullopt},
      {"no channels", wasapi_extensible(WAVE_FORMAT_IEEE_FLOAT, 32, 32, 0, 48000), std::nullopt},
      {"no rate", wasapi_extensible(WAVE_FORMAT_IEEE_FLOAT, 32, 32, 2, 0), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stream_format_of(c.format.Format), c.expected) << c.what;
  }
}

// What a stream asks the engine for is a complete record of the caller's
// format, and reads back as that format.
TEST(WasapiFormats, StreamRecordsCarryTheConfiguredFormat) {
  struct Case {
    StreamConfig config;
    WORD sub_tag;
    WORD bits;
    DWORD mask;
  };
  const Case cases[] = {
      {{1, 16000, std::nullopt, SampleFormat::F32}, WAVE_FORMAT_IEEE_FLOAT, 32, SPEAKER_FRONT_CENTER},
      {{2, 44100, 441, SampleFormat::I16}, WAVE_FORMAT_PCM, 16, SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT},
      {{1, 8000, std::nullopt, SampleFormat::U8}, WAVE_FORMAT_PCM, 8, SPEAKER_FRONT_CENTER},
      {{6, 48000, std::nullopt, SampleFormat::I32}, WAVE_FORMAT_PCM, 32, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(sample_format_name(c.config.sample_format));
    auto format = wave_format_for(c.config);
    ASSERT_TRUE(format) << format.error();
    EXPECT_EQ(format->Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    EXPECT_EQ(format->SubFormat, wasapi_wave_subformat(c.sub_tag));
    EXPECT_EQ(format->Format.wBitsPerSample, c.bits);
    EXPECT_EQ(format->Samples.wValidBitsPerSample, c.bits);
    EXPECT_EQ(format->Format.nBlockAlign, c.config.channels * c.bits / 8);
    EXPECT_EQ(format->Format.nAvgBytesPerSec, c.config.sample_rate * format->Format.nBlockAlign);
    EXPECT_EQ(format->Format.cbSize, sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX));
    EXPECT_EQ(format->dwChannelMask, c.mask);
    EXPECT_EQ(stream_format_of(format->Format),
              (StreamFormat{c.config.channels, c.config.sample_rate, std::nullopt, c.config.sample_format}));
  }

  struct Refused {
    StreamConfig config;
    const char* error;
  };
  const Refused refused[] = {
      {{1, 48000, std::nullopt, SampleFormat::I24}, "the audio engine has no i24 samples"},
      {{1, 48000, std::nullopt, SampleFormat::F64}, "the audio engine has no f64 samples"},
      {{1, 48000, std::nullopt, SampleFormat::I8}, "the audio engine has no i8 samples"},
      {{0, 48000, std::nullopt, SampleFormat::F32}, "the audio engine takes no stream of 0 channels at 48000 Hz"},
      {{19, 48000, std::nullopt, SampleFormat::F32}, "the audio engine takes no stream of 19 channels at 48000 Hz"},
      {{2, 0, std::nullopt, SampleFormat::F32}, "the audio engine takes no stream of 2 channels at 0 Hz"},
      {{2, 768000, std::nullopt, SampleFormat::F32}, "the audio engine takes no stream of 2 channels at 768000 Hz"},
  };
  for (const auto& r : refused) {
    auto format = wave_format_for(r.config);
    ASSERT_FALSE(format) << r.error;
    EXPECT_EQ(format.error(), r.error);
  }
}

TEST(WasapiFormats, SilentPacketsBecomeEachFormatsSilence) {
  for (SampleFormat format :
       {SampleFormat::U8, SampleFormat::I16, SampleFormat::I32, SampleFormat::F32, SampleFormat::U16}) {
    SCOPED_TRACE(sample_format_name(format));
    std::vector<std::byte> bytes(sample_size(format) * 5, std::byte{0x5A});
    fill_silence(format, bytes);
    std::vector<float> decoded(5, 1.0f);
    decode_samples(format, bytes, decoded);
    EXPECT_EQ(decoded, std::vector<float>(5, 0.0f));
  }
  std::vector<std::byte> eight(3, std::byte{0});
  fill_silence(SampleFormat::U8, eight);
  EXPECT_EQ(eight, std::vector<std::byte>(3, std::byte{0x80}));
}

TEST(WasapiDeviceWatch, EndsOnlyForItsOwnDeviceLeavingAndOnlyOnce) {
  const std::wstring id = L"{0.0.1.00000000}.{94446203-A97E-4358-8D47-A55BF66E08FE}";
  std::wstring other_case = id;
  for (auto& ch : other_case) ch = static_cast<wchar_t>(::towlower(ch));
  struct Case {
    const char* what;
    std::function<void(IMMNotificationClient&)> fire;
    int gone;
  };
  const Case cases[] = {
      {"unplugged", [&](IMMNotificationClient& w) { w.OnDeviceStateChanged(id.c_str(), DEVICE_STATE_UNPLUGGED); }, 1},
      {"disabled", [&](IMMNotificationClient& w) { w.OnDeviceStateChanged(id.c_str(), DEVICE_STATE_DISABLED); }, 1},
      {"not present", [&](IMMNotificationClient& w) { w.OnDeviceStateChanged(id.c_str(), DEVICE_STATE_NOTPRESENT); },
       1},
      {"removed", [&](IMMNotificationClient& w) { w.OnDeviceRemoved(id.c_str()); }, 1},
      {"removed, other case", [&](IMMNotificationClient& w) { w.OnDeviceRemoved(other_case.c_str()); }, 1},
      {"removed twice, then unplugged",
       [&](IMMNotificationClient& w) {
         w.OnDeviceRemoved(id.c_str());
         w.OnDeviceRemoved(id.c_str());
         w.OnDeviceStateChanged(id.c_str(), DEVICE_STATE_UNPLUGGED);
       },
       1},
      {"still active", [&](IMMNotificationClient& w) { w.OnDeviceStateChanged(id.c_str(), DEVICE_STATE_ACTIVE); }, 0},
      {"another device",
       [&](IMMNotificationClient& w) {
         w.OnDeviceRemoved(L"{0.0.1.00000000}.{00000000-0000-0000-0000-000000000000}");
         w.OnDeviceStateChanged(L"{0.0.1.00000000}.{00000000-0000-0000-0000-000000000000}", DEVICE_STATE_UNPLUGGED);
         w.OnDeviceRemoved(nullptr);
       },
       0},
      {"default changed, added, renamed",
       [&](IMMNotificationClient& w) {
         w.OnDefaultDeviceChanged(eCapture, eConsole, id.c_str());
         w.OnDeviceAdded(id.c_str());
         w.OnPropertyValueChanged(id.c_str(), PROPERTYKEY{});
       },
       0},
  };
  for (const auto& c : cases) {
    int gone = 0;
    ComRef<DeviceGoneWatch> watch;
    watch = ComRef<DeviceGoneWatch>::adopt(new DeviceGoneWatch(id, [&gone] { ++gone; }));
    // The system holds the watch through its notification interface.
    ComRef<IMMNotificationClient> as_system;
    ASSERT_EQ(watch->QueryInterface(__uuidof(IMMNotificationClient), as_system.put_void()), S_OK);
    c.fire(*as_system.get());
    EXPECT_EQ(gone, c.gone) << c.what;
  }
}

// ---- on the system's devices (under wine: those of its sound driver)

struct WasapiDeviceView {
  std::shared_ptr<AudioEndpoint> endpoint;
  std::string name;
};

std::vector<WasapiDeviceView> wasapi_listed(AudioHost& host, DataFlow flow) {
  std::vector<WasapiDeviceView> views;
  auto endpoints = host.active_endpoints();
  EXPECT_TRUE(endpoints) << endpoints.error();
  if (!endpoints) return views;
  for (auto& endpoint : *endpoints) {
    if (endpoint->data_flow() != flow) continue;
    auto name = endpoint->name();
    EXPECT_TRUE(name) << name.error();
    views.push_back({endpoint, name.value_or("")});
  }
  return views;
}

TEST(WasapiHost, ListsTheActiveDevicesWithTheirDefaults) {
  auto host = make_wasapi_audio_host();
  for (DataFlow flow : {DataFlow::Capture, DataFlow::Render}) {
    SCOPED_TRACE(flow == DataFlow::Capture ? "capture" : "render");
    auto devices = wasapi_listed(*host, flow);
    auto fallback = host->default_endpoint(flow);
    if (devices.empty()) {
      EXPECT_EQ(fallback, nullptr);
      continue;
    }
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->data_flow(), flow);
    auto default_name = fallback->name();
    ASSERT_TRUE(default_name) << default_name.error();
    bool found = false;
    for (const auto& device : devices) {
      EXPECT_FALSE(device.name.empty());
      found = found || device.name == *default_name;
      // Each answers for its own direction only.
      auto own = flow == DataFlow::Capture ? device.endpoint->default_input_format()
                                           : device.endpoint->default_output_format();
      ASSERT_TRUE(own) << own.error();
      EXPECT_GT(own->channels, 0);
      EXPECT_GT(own->sample_rate, 0u);
      auto other = flow == DataFlow::Capture ? device.endpoint->default_output_format()
                                             : device.endpoint->default_input_format();
      EXPECT_FALSE(other);
      if (flow == DataFlow::Capture) {
        auto ranges = device.endpoint->supported_input_formats();
        ASSERT_TRUE(ranges) << ranges.error();
        ASSERT_FALSE(ranges->empty());
        EXPECT_EQ(ranges->front().sample_format, own->sample_format);
        for (const auto& range : *ranges) {
          EXPECT_EQ(range.channels, own->channels);
          EXPECT_LE(range.min_sample_rate, own->sample_rate);
          EXPECT_GE(range.max_sample_rate, own->sample_rate);
        }
      }
    }
    EXPECT_TRUE(found) << *default_name << " is not among the listed devices";
  }
}

// What a stream's callbacks saw, for the test thread to wait on.
struct WasapiStreamLog {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t buffers = 0;
  std::size_t samples = 0;
  bool whole_frames = true;
  bool on_stream_thread = true;
  std::vector<std::string> errors;

  void buffer(std::size_t count, std::uint16_t channels) {
    std::lock_guard lock(mutex);
    ++buffers;
    samples += count;
    whole_frames = whole_frames && count % channels == 0;
    on_stream_thread = on_stream_thread && current_thread_name() == "murmex-audio";
    changed.notify_all();
  }
  void error(const std::string& message) {
    std::lock_guard lock(mutex);
    errors.push_back(message);
    on_stream_thread = on_stream_thread && current_thread_name() == "murmex-audio";
    changed.notify_all();
  }
  template <typename Pred>
  bool wait(Pred pred) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kWasapiHangLimit, [&] { return pred(*this); });
  }
};

std::shared_ptr<AudioEndpoint> wasapi_default_or_skip(AudioHost& host, DataFlow flow) {
  return host.default_endpoint(flow);
}

// Beside the test sound server (testing/with_sound_server.sh) a missing
// device is a failure; elsewhere the tests of real streams skip.
bool wasapi_devices_required() {
  const char* required = std::getenv("MURMEX_SOUND_DEVICES");
  return required && std::string_view(required) == "required";
}

#define WASAPI_DEVICE_OR_SKIP(var, host, flow)                                                  \
  auto var = wasapi_default_or_skip(host, flow);                                                \
  if (!var && wasapi_devices_required()) FAIL() << "the sound server's devices are not listed"; \
  if (!var)                                                                                     \
  GTEST_SKIP() << "skipped: the system's sound driver offers no device (wine without a "        \
                  "sound server has none)"

// The engine converts the device's mix format to the caller's: a mono
// 16 kHz stream of 16-bit samples on a stereo 44.1 kHz float device.
TEST(WasapiStreams, CaptureDeliversTheAskedFormatOnItsOwnThreadUntilDestroyed) {
  auto host = make_wasapi_audio_host();
  WASAPI_DEVICE_OR_SKIP(microphone, *host, DataFlow::Capture);
  const StreamConfig configs[] = {StreamConfig{1, 16000, std::nullopt, SampleFormat::I16},
                                  StreamConfig{2, 48000, 480, SampleFormat::F32}};
  // Outlive every stream, so a callback after its stream's destruction is
  // counted (while the later streams run) instead of touching freed memory.
  WasapiStreamLog logs[std::size(configs)];
  std::atomic<bool> ended[std::size(configs)] = {};
  std::atomic<int> late_calls{0};
  for (std::size_t i = 0; i < std::size(configs); ++i) {
    const StreamConfig config = configs[i];
    SCOPED_TRACE(sample_format_name(config.sample_format));
    WasapiStreamLog& log = logs[i];
    auto stream = microphone->build_input_stream(
        config,
        [&log, &late_calls, &ended = ended[i], config](const ConstAudioBuffer& buffer) {
          if (ended) ++late_calls;
          EXPECT_EQ(buffer.format, config.sample_format);
          EXPECT_EQ(buffer.channels, config.channels);
          log.buffer(buffer.sample_count(), buffer.channels);
        },
        [&log](const std::string& message) { log.error(message); });
    ASSERT_TRUE(stream) << stream.error();
    ASSERT_TRUE((*stream)->play());
    ASSERT_TRUE((*stream)->play()) << "a second play is no error";
    // A tenth of a second of sound at the asked rate.
    ASSERT_TRUE(log.wait([&](WasapiStreamLog& l) { return l.samples >= config.sample_rate * config.channels / 10; }));
    stream->reset();
    ended[i] = true;
    std::lock_guard lock(log.mutex);
    EXPECT_TRUE(log.whole_frames);
    EXPECT_TRUE(log.on_stream_thread);
    EXPECT_TRUE(log.errors.empty()) << log.errors.front();
  }
  EXPECT_EQ(late_calls, 0);
}

TEST(WasapiStreams, PlaybackPullsWholeBuffersOfTheAskedFormat) {
  auto host = make_wasapi_audio_host();
  WASAPI_DEVICE_OR_SKIP(speakers, *host, DataFlow::Render);
  const StreamConfig config{1, 22050, std::nullopt, SampleFormat::I16};
  WasapiStreamLog log;
  auto stream = speakers->build_output_stream(
      config,
      [&log](const AudioBuffer& buffer) {
        fill_silence(buffer.format, buffer.bytes);
        log.buffer(buffer.sample_count(), buffer.channels);
      },
      [&log](const std::string& message) { log.error(message); });
  ASSERT_TRUE(stream) << stream.error();
  {
    std::lock_guard lock(log.mutex);
    EXPECT_EQ(log.buffers, 0u) << "nothing is pulled before play";
  }
  ASSERT_TRUE((*stream)->play());
  // Beyond the buffer filled at the start: the engine keeps asking.
  ASSERT_TRUE(log.wait([](WasapiStreamLog& l) { return l.buffers >= 3; }));
  stream->reset();
  std::lock_guard lock(log.mutex);
  EXPECT_TRUE(log.on_stream_thread);
  EXPECT_TRUE(log.errors.empty()) << log.errors.front();
}

TEST(WasapiStreams, StreamsAreRefusedForTheOtherDirectionAndFormatsWithoutAForm) {
  auto host = make_wasapi_audio_host();
  WASAPI_DEVICE_OR_SKIP(microphone, *host, DataFlow::Capture);
  auto backwards = microphone->build_output_stream({1, 48000, std::nullopt, SampleFormat::F32}, {}, {});
  ASSERT_FALSE(backwards);
  EXPECT_EQ(backwards.error(), "the device is a capture device");
  auto packed = microphone->build_input_stream({1, 48000, std::nullopt, SampleFormat::I24}, {}, {});
  ASSERT_FALSE(packed);
  EXPECT_EQ(packed.error(), "the audio engine has no i24 samples");
}

// The system's notification that the device left ends a running stream: one
// error, on the stream's thread, then nothing; play fails from then on.
TEST(WasapiStreams, ARemovedDeviceEndsItsStreamWithOneError) {
  std::mutex watch_mutex;
  IMMNotificationClient* watch = nullptr;
  std::wstring watched_id;
  WasapiOptions options;
  options.on_watch_registered = [&](IMMNotificationClient* registered, const std::wstring& id) {
    std::lock_guard lock(watch_mutex);
    registered->AddRef();
    watch = registered;
    watched_id = id;
  };
  auto host = make_wasapi_audio_host(std::move(options));
  WASAPI_DEVICE_OR_SKIP(microphone, *host, DataFlow::Capture);
  WasapiStreamLog log;
  auto stream = microphone->build_input_stream(
      {1, 16000, std::nullopt, SampleFormat::F32},
      [&log](const ConstAudioBuffer& buffer) { log.buffer(buffer.sample_count(), buffer.channels); },
      [&log](const std::string& message) { log.error(message); });
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_TRUE((*stream)->play());
  ASSERT_TRUE(log.wait([](WasapiStreamLog& l) { return l.buffers > 0; }));
  {
    std::lock_guard lock(watch_mutex);
    ASSERT_NE(watch, nullptr);
    // As the system calls it: from a thread of its own, and more than once.
    auto fired = spawn_named("device-events", [&] {
      watch->OnDeviceStateChanged(watched_id.c_str(), DEVICE_STATE_UNPLUGGED);
      watch->OnDeviceRemoved(watched_id.c_str());
    });
    ASSERT_TRUE(fired);
    ASSERT_TRUE(fired->join());
  }
  ASSERT_TRUE(log.wait([](WasapiStreamLog& l) { return !l.errors.empty(); }));
  std::size_t buffers_at_error = 0;
  {
    std::lock_guard lock(log.mutex);
    buffers_at_error = log.buffers;
  }
  auto replay = (*stream)->play();
  ASSERT_FALSE(replay);
  EXPECT_EQ(replay.error(), kWasapiDeviceGoneMessage);
  stream->reset();
  {
    std::lock_guard lock(log.mutex);
    EXPECT_EQ(log.errors, std::vector<std::string>{kWasapiDeviceGoneMessage});
    EXPECT_EQ(log.buffers, buffers_at_error) << "the stream went quiet";
    EXPECT_TRUE(log.on_stream_thread);
  }
  watch->Release();
}

ComRef<IAudioEndpointVolume> wasapi_default_volume(IMMDeviceEnumerator& enumerator) {
  ComRef<IMMDevice> device;
  ComRef<IAudioEndpointVolume> volume;
  if (enumerator.GetDefaultAudioEndpoint(eRender, eMultimedia, device.put()) != S_OK) return volume;
  if (device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr, volume.put_void()) != S_OK) volume.reset();
  return volume;
}

// The mute switch is the device's: another volume control on it sees it.
TEST(WasapiHost, MutesAndUnmutesTheDefaultSpeakers) {
  auto host = make_wasapi_audio_host();
  WASAPI_DEVICE_OR_SKIP(speakers, *host, DataFlow::Render);
  ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  bool per_object = false;
  {
    ComRef<IMMDeviceEnumerator> enumerator;
    ASSERT_EQ(::CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                 enumerator.put_void()),
              S_OK);
    auto volume = wasapi_default_volume(*enumerator);
    ASSERT_TRUE(volume);
    // Wine keeps the switch in each volume object, not in the device: one
    // object's mute is not seen through another, so nothing of the
    // program's can be checked from outside there.
    auto first = wasapi_default_volume(*enumerator);
    ASSERT_TRUE(first);
    BOOL seen = FALSE;
    ASSERT_TRUE(SUCCEEDED(first->SetMute(TRUE, nullptr)));
    ASSERT_EQ(volume->GetMute(&seen), S_OK);
    ASSERT_TRUE(SUCCEEDED(first->SetMute(FALSE, nullptr)));
    per_object = !seen;
    if (per_object) {
      EXPECT_TRUE(host->set_default_output_mute(true));
      EXPECT_TRUE(host->set_default_output_mute(false));
    } else {
      for (bool mute : {true, false}) {
        ASSERT_TRUE(host->set_default_output_mute(mute));
        BOOL muted = !mute;
        ASSERT_EQ(volume->GetMute(&muted), S_OK);
        EXPECT_EQ(muted != FALSE, mute);
      }
    }
  }
  ::CoUninitialize();
  if (per_object) GTEST_SKIP() << "skipped: this system keeps the mute per volume object (wine), not per device";
}

}  // namespace
}  // namespace murmex::platform::windows
