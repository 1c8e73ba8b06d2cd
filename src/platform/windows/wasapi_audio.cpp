#include "platform/windows/wasapi_audio.h"

#include <audioclient.h>
#include <avrt.h>
#include <endpointvolume.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "common/thread.h"
#include "platform/windows/com_ref.h"
#include "platform/windows/wide.h"

namespace murmex::platform::windows {

namespace {

// Every stream's thread; its callbacks run on it.
constexpr const char* kWasapiThreadName = "murmex-audio";
// The engine's buffer when the caller leaves the size to the system: the
// capture side is handed a packet per device period (about 10 ms) whatever
// the buffer, 20 ms leaves room for a thread woken late; playback keeps
// 100 ms queued, as on Linux, so a busy machine leaves no gap in a sound.
constexpr std::uint32_t kWasapiDefaultCaptureMs = 20;
constexpr std::uint32_t kWasapiDefaultPlaybackMs = 100;
// Reference time is counted in 100 ns.
constexpr std::int64_t kReferenceTicksPerSecond = 10'000'000;
// What one format record can say: the engine takes no more channels than
// there are speaker positions, and rates beyond these are no sound card's.
constexpr std::uint16_t kWasapiMaxChannels = 18;
constexpr std::uint32_t kWasapiMinRate = 1000;
constexpr std::uint32_t kWasapiMaxRate = 384000;

// The device's display name (PKEY_Device_FriendlyName).
constexpr PROPERTYKEY kFriendlyNameKey{{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}},
                                       14};

// The sub-format of an extensible record: the base format tag in the first
// field of the one GUID every wave format shares.
GUID subformat_of_tag(WORD tag) { return GUID{tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}}; }

// COM on the calling thread for as long as the scope lives. A thread that
// already joined a single-threaded apartment (a window's thread) keeps it:
// the enumerator and its devices work from any apartment.
class AudioComScope {
 public:
  AudioComScope() : result_(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~AudioComScope() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  AudioComScope(const AudioComScope&) = delete;
  AudioComScope& operator=(const AudioComScope&) = delete;

  Status status() const {
    if (SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE) return {};
    return make_error("COM could not start on this thread: {}", hresult_text(result_));
  }

 private:
  HRESULT result_;
};

Error endpoint_gone() { return Error{kWasapiDeviceGoneMessage}; }

// A failed call on a device: its removal is said as the interface says it.
Error endpoint_error(std::string_view what, HRESULT result) {
  if (result == AUDCLNT_E_DEVICE_INVALIDATED || result == HRESULT_FROM_WIN32(ERROR_NOT_FOUND)) return endpoint_gone();
  return make_error("{}: {}", what, hresult_text(result));
}

Result<ComRef<IMMDeviceEnumerator>> make_device_enumerator() {
  ComRef<IMMDeviceEnumerator> enumerator;
  HRESULT result = ::CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                      enumerator.put_void());
  if (FAILED(result)) return make_error("the audio device list is not available: {}", hresult_text(result));
  return enumerator;
}

// The device `id` while it is active; kWasapiDeviceGoneMessage otherwise.
Result<ComRef<IMMDevice>> active_endpoint_device(IMMDeviceEnumerator& enumerator, const std::wstring& id) {
  ComRef<IMMDevice> device;
  if (FAILED(enumerator.GetDevice(id.c_str(), device.put()))) return endpoint_gone();
  DWORD state = 0;
  if (FAILED(device->GetState(&state)) || state != DEVICE_STATE_ACTIVE) return endpoint_gone();
  return device;
}

std::wstring endpoint_id_of(IMMDevice& device) {
  LPWSTR id = nullptr;
  if (FAILED(device.GetId(&id)) || !id) return {};
  std::wstring copy(id);
  ::CoTaskMemFree(id);
  return copy;
}

Result<std::string> endpoint_friendly_name(IMMDevice& device) {
  ComRef<IPropertyStore> properties;
  HRESULT result = device.OpenPropertyStore(STGM_READ, properties.put());
  if (FAILED(result)) return endpoint_error("the device's name cannot be read", result);
  PROPVARIANT value;
  ::PropVariantInit(&value);
  result = properties->GetValue(kFriendlyNameKey, &value);
  std::string name;
  if (SUCCEEDED(result) && value.vt == VT_LPWSTR && value.pwszVal) name = from_wide(value.pwszVal);
  ::PropVariantClear(&value);
  if (FAILED(result)) return endpoint_error("the device's name cannot be read", result);
  // A device without a name is still shown as something.
  if (name.empty()) name = from_wide(endpoint_id_of(device));
  return name;
}

Result<ComRef<IAudioClient>> endpoint_audio_client(IMMDevice& device) {
  ComRef<IAudioClient> client;
  HRESULT result = device.Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.put_void());
  if (FAILED(result)) return endpoint_error("the audio engine refused the device", result);
  return client;
}

Result<StreamFormat> endpoint_mix_format(IMMDevice& device) {
  auto client = endpoint_audio_client(device);
  if (!client) return std::move(client).take_error();
  WAVEFORMATEX* mix = nullptr;
  HRESULT result = (*client)->GetMixFormat(&mix);
  if (FAILED(result) || !mix) return endpoint_error("the device's format cannot be read", result);
  auto format = stream_format_of(*mix);
  ::CoTaskMemFree(mix);
  if (!format) return make_error("the device's format is not one the program reads");
  return *format;
}

std::string endpoint_flow_mismatch(DataFlow flow) {
  return fmt::format("the device is {} device", flow == DataFlow::Capture ? "a capture" : "a playback");
}

// What a stream needs to open on its thread.
struct StreamSetup {
  std::wstring device_id;
  DataFlow flow = DataFlow::Capture;
  StreamConfig config;
  WAVEFORMATEXTENSIBLE format{};
  InputCallback on_input;
  OutputCallback on_output;
  StreamErrorCallback on_error;
  std::function<void(IMMNotificationClient*, const std::wstring&)> on_watch_registered;
};

// Set by a stream's watch, read by its thread. Shared with the watch, which
// the system may hold a little past its unregistering.
struct GoneSignal {
  std::atomic<bool> gone{false};
  HANDLE wake = nullptr;  // wakes the stream's thread for a command or the removal
  ~GoneSignal() {
    if (wake) ::CloseHandle(wake);
  }
};

class WasapiStream final : public AudioStream {
 public:
  explicit WasapiStream(StreamSetup setup) : setup_(std::move(setup)), signal_(std::make_shared<GoneSignal>()) {}

  ~WasapiStream() override {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      command_ = Command::Stop;
    }
    ::SetEvent(signal_->wake);
    (void)thread_.join();
  }

  // Starts the stream's thread and waits until the stream is open there (or
  // could not be).
  Status open() {
    signal_->wake = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!signal_->wake) return last_error("the audio stream's thread could not start");
    std::promise<Status> opened;
    auto answer = opened.get_future();
    auto thread = spawn_named(kWasapiThreadName, [this, &opened] { run(opened); });
    if (!thread) return std::move(thread).take_error();
    thread_ = std::move(thread).value();
    Status status = answer.get();
    if (!status) (void)thread_.join();
    return status;
  }

  Status play() override {
    std::unique_lock lock(mutex_);
    command_ = Command::Play;
    play_result_.reset();
    ::SetEvent(signal_->wake);
    answered_.wait(lock, [this] { return play_result_.has_value() || loop_ended_; });
    if (!play_result_) return make_error("the audio stream's thread has ended");
    return *std::exchange(play_result_, std::nullopt);
  }

 private:
  enum class Command { None, Play, Stop };

  void run(std::promise<Status>& opened) {
    AudioComScope com;
    if (auto usable = com.status(); !usable) {
      opened.set_value(std::move(usable));
      return;
    }
    // Without the scheduler's class (a system without the service) the
    // stream still runs, at the thread's normal priority.
    DWORD task_index = 0;
    HANDLE task = ::AvSetMmThreadCharacteristicsW(L"Pro Audio", &task_index);
    Status status = start();
    opened.set_value(status);
    if (status) loop();
    {
      std::lock_guard lock(mutex_);
      loop_ended_ = true;
      answered_.notify_all();
    }
    finish();
    if (task) ::AvRevertMmThreadCharacteristics(task);
  }

  // Called on the stream's thread.
  Status start() {
    auto enumerator = make_device_enumerator();
    if (!enumerator) return std::move(enumerator).take_error();
    enumerator_ = std::move(enumerator).value();
    auto device = active_endpoint_device(*enumerator_.get(), setup_.device_id);
    if (!device) return std::move(device).take_error();
    watch_ = ComRef<DeviceGoneWatch>::adopt(new DeviceGoneWatch(setup_.device_id, [signal = signal_] {
      signal->gone = true;
      ::SetEvent(signal->wake);
    }));
    if (SUCCEEDED(enumerator_->RegisterEndpointNotificationCallback(watch_.get()))) {
      watch_registered_ = true;
      if (setup_.on_watch_registered) setup_.on_watch_registered(watch_.get(), setup_.device_id);
    }
    auto client = endpoint_audio_client(*device->get());
    if (!client) return std::move(client).take_error();
    client_ = std::move(client).value();

    const StreamConfig& config = setup_.config;
    const std::uint32_t frames = config.buffer_frames.value_or(
        config.sample_rate * (setup_.flow == DataFlow::Capture ? kWasapiDefaultCaptureMs : kWasapiDefaultPlaybackMs) /
        1000);
    const auto duration = static_cast<REFERENCE_TIME>(std::int64_t{std::max<std::uint32_t>(1, frames)} *
                                                      kReferenceTicksPerSecond / config.sample_rate);
    // The engine converts between the stream's format and the device's.
    const DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM |
                        AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
    HRESULT result = client_->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, duration, 0, &setup_.format.Format, nullptr);
    if (FAILED(result)) return endpoint_error("the audio engine refused the stream", result);
    audio_event_ = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!audio_event_) return last_error("the audio stream's event could not be made");
    if (result = client_->SetEventHandle(audio_event_); FAILED(result)) {
      return endpoint_error("the audio engine refused the stream", result);
    }
    if (result = client_->GetBufferSize(&buffer_frames_); FAILED(result)) {
      return endpoint_error("the audio engine refused the stream", result);
    }
    result = setup_.flow == DataFlow::Capture ? client_->GetService(__uuidof(IAudioCaptureClient), capture_.put_void())
                                              : client_->GetService(__uuidof(IAudioRenderClient), render_.put_void());
    if (FAILED(result)) return endpoint_error("the audio engine refused the stream", result);
    frame_bytes_ = sample_size(config.sample_format) * config.channels;
    return {};
  }

  void loop() {
    const HANDLE handles[2] = {signal_->wake, audio_event_};
    for (;;) {
      const DWORD woken = ::WaitForMultipleObjects(2, handles, FALSE, INFINITE);
      Command command;
      {
        std::lock_guard lock(mutex_);
        command = std::exchange(command_, Command::None);
      }
      if (command == Command::Stop) return;
      if (signal_->gone) fail(endpoint_gone());
      if (command == Command::Play) {
        Status played = begin();
        std::lock_guard lock(mutex_);
        play_result_ = std::move(played);
        answered_.notify_all();
      }
      if (woken == WAIT_OBJECT_0 + 1 && running_ && !failure_) {
        HRESULT result = setup_.flow == DataFlow::Capture ? take_packets() : fill_buffer();
        if (FAILED(result)) fail(endpoint_error("the audio stream failed", result));
      }
      if (woken == WAIT_FAILED) {
        fail(last_error("the audio stream's thread cannot wait"));
        return;
      }
    }
  }

  Status begin() {
    if (failure_) return *failure_;
    if (running_) return {};
    // A playback stream starts with its buffer full, so the first period
    // does not play a gap.
    if (setup_.flow == DataFlow::Render) {
      if (HRESULT result = fill_buffer(); FAILED(result))
        return endpoint_error("the audio stream cannot start", result);
    }
    if (HRESULT result = client_->Start(); FAILED(result)) {
      return endpoint_error("the audio stream cannot start", result);
    }
    running_ = true;
    return {};
  }

  // Said once; the stream then goes quiet for good.
  void fail(const Error& error) {
    if (failure_) return;
    failure_ = error;
    if (running_) client_->Stop();
    running_ = false;
    if (setup_.on_error) setup_.on_error(error.message);
  }

  HRESULT take_packets() {
    for (;;) {
      UINT32 packet = 0;
      if (HRESULT result = capture_->GetNextPacketSize(&packet); FAILED(result)) return result;
      if (packet == 0) return S_OK;
      BYTE* data = nullptr;
      UINT32 frames = 0;
      DWORD flags = 0;
      if (HRESULT result = capture_->GetBuffer(&data, &frames, &flags, nullptr, nullptr); FAILED(result)) {
        return result;
      }
      const std::size_t bytes = std::size_t{frames} * frame_bytes_;
      std::span<const std::byte> delivered(reinterpret_cast<const std::byte*>(data), bytes);
      if ((flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0 || !data) {
        silence_.resize(bytes);
        fill_silence(setup_.config.sample_format, silence_);
        delivered = silence_;
      }
      if (bytes > 0 && setup_.on_input) {
        setup_.on_input(ConstAudioBuffer{setup_.config.sample_format, setup_.config.channels, delivered});
      }
      if (HRESULT result = capture_->ReleaseBuffer(frames); FAILED(result)) return result;
    }
  }

  HRESULT fill_buffer() {
    UINT32 padding = 0;
    if (HRESULT result = client_->GetCurrentPadding(&padding); FAILED(result)) return result;
    const UINT32 frames = buffer_frames_ - std::min(padding, buffer_frames_);
    if (frames == 0) return S_OK;
    BYTE* data = nullptr;
    if (HRESULT result = render_->GetBuffer(frames, &data); FAILED(result)) return result;
    std::span<std::byte> bytes(reinterpret_cast<std::byte*>(data), std::size_t{frames} * frame_bytes_);
    if (setup_.on_output) {
      setup_.on_output(AudioBuffer{setup_.config.sample_format, setup_.config.channels, bytes});
    } else {
      fill_silence(setup_.config.sample_format, bytes);
    }
    return render_->ReleaseBuffer(frames, 0);
  }

  // Everything COM made on this thread is let go on it.
  void finish() {
    if (running_) client_->Stop();
    running_ = false;
    if (watch_registered_) enumerator_->UnregisterEndpointNotificationCallback(watch_.get());
    capture_.reset();
    render_.reset();
    client_.reset();
    watch_.reset();
    enumerator_.reset();
    if (audio_event_) ::CloseHandle(audio_event_);
    audio_event_ = nullptr;
  }

  StreamSetup setup_;
  std::shared_ptr<GoneSignal> signal_;
  Thread thread_;

  std::mutex mutex_;
  std::condition_variable answered_;
  Command command_ = Command::None;    // guarded by mutex_
  std::optional<Status> play_result_;  // guarded by mutex_
  bool loop_ended_ = false;            // guarded by mutex_

  // The stream's thread alone touches these.
  ComRef<IMMDeviceEnumerator> enumerator_;
  ComRef<DeviceGoneWatch> watch_;
  bool watch_registered_ = false;
  ComRef<IAudioClient> client_;
  ComRef<IAudioCaptureClient> capture_;
  ComRef<IAudioRenderClient> render_;
  HANDLE audio_event_ = nullptr;
  UINT32 buffer_frames_ = 0;
  std::size_t frame_bytes_ = 0;
  std::vector<std::byte> silence_;
  bool running_ = false;
  std::optional<Error> failure_;  // said once; the stream is quiet from then on
};

class WasapiEndpoint final : public AudioEndpoint {
 public:
  WasapiEndpoint(std::shared_ptr<const WasapiOptions> options, DataFlow flow, std::wstring id)
      : options_(std::move(options)), flow_(flow), id_(std::move(id)) {}

  DataFlow data_flow() const override { return flow_; }

  Result<std::string> name() const override {
    return with_device([](IMMDevice& device) { return endpoint_friendly_name(device); });
  }

  Result<StreamFormat> default_input_format() const override { return default_format(DataFlow::Capture); }
  Result<StreamFormat> default_output_format() const override { return default_format(DataFlow::Render); }

  // The device's own format first, then the others the engine converts to
  // (and the program reads), at the device's channels and rate.
  Result<std::vector<StreamFormatRange>> supported_input_formats() const override {
    auto own = default_format(DataFlow::Capture);
    if (!own) return std::move(own).take_error();
    return converted_format_ranges(*own, own->sample_rate, own->sample_rate);
  }

  Result<std::unique_ptr<AudioStream>> build_input_stream(const StreamConfig& config, InputCallback on_data,
                                                          StreamErrorCallback on_error) const override {
    return build(DataFlow::Capture, config, std::move(on_data), nullptr, std::move(on_error));
  }
  Result<std::unique_ptr<AudioStream>> build_output_stream(const StreamConfig& config, OutputCallback on_data,
                                                           StreamErrorCallback on_error) const override {
    return build(DataFlow::Render, config, nullptr, std::move(on_data), std::move(on_error));
  }

 private:
  template <typename F>
  auto with_device(F&& fn) const -> decltype(fn(std::declval<IMMDevice&>())) {
    AudioComScope com;
    if (auto usable = com.status(); !usable) return std::move(usable).take_error();
    auto enumerator = make_device_enumerator();
    if (!enumerator) return std::move(enumerator).take_error();
    auto device = active_endpoint_device(*enumerator->get(), id_);
    if (!device) return std::move(device).take_error();
    return fn(*device->get());
  }

  Result<StreamFormat> default_format(DataFlow asked) const {
    if (asked != flow_) return Error{endpoint_flow_mismatch(flow_)};
    return with_device([](IMMDevice& device) { return endpoint_mix_format(device); });
  }

  Result<std::unique_ptr<AudioStream>> build(DataFlow asked, const StreamConfig& config, InputCallback on_input,
                                             OutputCallback on_output, StreamErrorCallback on_error) const {
    if (asked != flow_) return Error{endpoint_flow_mismatch(flow_)};
    auto format = wave_format_for(config);
    if (!format) return std::move(format).take_error();
    StreamSetup setup{id_,
                      flow_,
                      config,
                      *format,
                      std::move(on_input),
                      std::move(on_output),
                      std::move(on_error),
                      options_->on_watch_registered};
    auto stream = std::make_unique<WasapiStream>(std::move(setup));
    if (auto opened = stream->open(); !opened) return std::move(opened).take_error();
    return std::unique_ptr<AudioStream>(std::move(stream));
  }

  std::shared_ptr<const WasapiOptions> options_;
  DataFlow flow_;
  std::wstring id_;
};

EDataFlow endpoint_system_flow(DataFlow flow) { return flow == DataFlow::Capture ? eCapture : eRender; }

class WasapiHost final : public AudioHost {
 public:
  explicit WasapiHost(WasapiOptions options) : options_(std::make_shared<const WasapiOptions>(std::move(options))) {}

  // Capture endpoints, then render endpoints, each in the system's order.
  Result<std::vector<std::shared_ptr<AudioEndpoint>>> active_endpoints() const override {
    AudioComScope com;
    if (auto usable = com.status(); !usable) return std::move(usable).take_error();
    auto enumerator = make_device_enumerator();
    if (!enumerator) return std::move(enumerator).take_error();
    std::vector<std::shared_ptr<AudioEndpoint>> endpoints;
    for (DataFlow flow : {DataFlow::Capture, DataFlow::Render}) {
      ComRef<IMMDeviceCollection> devices;
      HRESULT result =
          (*enumerator)->EnumAudioEndpoints(endpoint_system_flow(flow), DEVICE_STATE_ACTIVE, devices.put());
      if (FAILED(result)) return make_error("the audio devices cannot be listed: {}", hresult_text(result));
      UINT count = 0;
      if (result = devices->GetCount(&count); FAILED(result)) {
        return make_error("the audio devices cannot be listed: {}", hresult_text(result));
      }
      for (UINT i = 0; i < count; ++i) {
        ComRef<IMMDevice> device;
        if (FAILED(devices->Item(i, device.put()))) continue;  // gone while listed
        if (auto id = endpoint_id_of(*device.get()); !id.empty()) {
          endpoints.push_back(std::make_shared<WasapiEndpoint>(options_, flow, std::move(id)));
        }
      }
    }
    return endpoints;
  }

  std::shared_ptr<AudioEndpoint> default_endpoint(DataFlow flow) const override {
    AudioComScope com;
    if (!com.status()) return nullptr;
    auto enumerator = make_device_enumerator();
    if (!enumerator) return nullptr;
    ComRef<IMMDevice> device;
    if (FAILED((*enumerator)->GetDefaultAudioEndpoint(endpoint_system_flow(flow), eConsole, device.put()))) {
      return nullptr;
    }
    auto id = endpoint_id_of(*device.get());
    if (id.empty()) return nullptr;
    return std::make_shared<WasapiEndpoint>(options_, flow, std::move(id));
  }

  Status set_default_output_mute(bool mute) override {
    const char* verb = mute ? "muted" : "unmuted";
    AudioComScope com;
    if (auto usable = com.status(); !usable) return usable;
    auto enumerator = make_device_enumerator();
    if (!enumerator) return std::move(enumerator).take_error();
    ComRef<IMMDevice> device;
    HRESULT result = (*enumerator)->GetDefaultAudioEndpoint(eRender, eMultimedia, device.put());
    if (FAILED(result)) return make_error("the speakers could not be {}: {}", verb, hresult_text(result));
    ComRef<IAudioEndpointVolume> volume;
    result = device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr, volume.put_void());
    if (SUCCEEDED(result)) result = volume->SetMute(mute ? TRUE : FALSE, nullptr);
    if (FAILED(result)) return make_error("the speakers could not be {}: {}", verb, hresult_text(result));
    return {};
  }

 private:
  std::shared_ptr<const WasapiOptions> options_;
};

}  // namespace

std::optional<StreamFormat> stream_format_of(const WAVEFORMATEX& format) {
  WORD tag = format.wFormatTag;
  WORD valid_bits = format.wBitsPerSample;
  if (tag == WAVE_FORMAT_EXTENSIBLE && format.cbSize >= sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) {
    const auto& extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format);
    GUID sub = extensible.SubFormat;
    const GUID base = subformat_of_tag(static_cast<WORD>(sub.Data1));
    // Sub-formats outside the wave family (a codec's own GUID) are none of the program's.
    if (sub.Data1 > 0xFFFF || sub != base) return std::nullopt;
    tag = static_cast<WORD>(sub.Data1);
    if (extensible.Samples.wValidBitsPerSample != 0) valid_bits = extensible.Samples.wValidBitsPerSample;
  }
  if (format.nChannels == 0 || format.nSamplesPerSec == 0) return std::nullopt;
  StreamFormat out{format.nChannels, static_cast<std::uint32_t>(format.nSamplesPerSec), std::nullopt,
                   SampleFormat::F32};
  if (tag == WAVE_FORMAT_PCM) {
    if (format.wBitsPerSample == 8 && valid_bits == 8) {
      out.sample_format = SampleFormat::U8;
    } else if (format.wBitsPerSample == 16 && valid_bits == 16) {
      out.sample_format = SampleFormat::I16;
    } else if (format.wBitsPerSample == 32 && valid_bits <= 32 && valid_bits > 16) {
      out.sample_format = SampleFormat::I32;
    }
    return out;
  }
  if (tag == WAVE_FORMAT_IEEE_FLOAT) return out;
  return std::nullopt;
}

Result<WAVEFORMATEXTENSIBLE> wave_format_for(const StreamConfig& config) {
  WORD tag = WAVE_FORMAT_PCM;
  WORD bits = 0;
  switch (config.sample_format) {
    case SampleFormat::U8: bits = 8; break;
    case SampleFormat::I16: bits = 16; break;
    case SampleFormat::I32: bits = 32; break;
    case SampleFormat::F32:
      tag = WAVE_FORMAT_IEEE_FLOAT;
      bits = 32;
      break;
    default: return make_error("the audio engine has no {} samples", sample_format_name(config.sample_format));
  }
  if (config.channels == 0 || config.channels > kWasapiMaxChannels || config.sample_rate < kWasapiMinRate ||
      config.sample_rate > kWasapiMaxRate) {
    return make_error("the audio engine takes no stream of {} channels at {} Hz", config.channels, config.sample_rate);
  }
  WAVEFORMATEXTENSIBLE format{};
  format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  format.Format.nChannels = config.channels;
  format.Format.nSamplesPerSec = config.sample_rate;
  format.Format.wBitsPerSample = bits;
  format.Format.nBlockAlign = static_cast<WORD>(config.channels * bits / 8);
  format.Format.nAvgBytesPerSec = config.sample_rate * format.Format.nBlockAlign;
  format.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
  format.Samples.wValidBitsPerSample = bits;
  // Mono is the centre speaker, stereo the front pair; wider streams name no
  // positions and the engine takes their channels in order.
  format.dwChannelMask = config.channels == 1   ? SPEAKER_FRONT_CENTER
                         : config.channels == 2 ? (SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT)
                                                : 0;
  format.SubFormat = subformat_of_tag(tag);
  return format;
}

void fill_silence(SampleFormat format, std::span<std::byte> bytes) {
  const std::size_t size = sample_size(format);
  if (format != SampleFormat::U8 && format != SampleFormat::U16 && format != SampleFormat::U32 &&
      format != SampleFormat::U64) {
    std::fill(bytes.begin(), bytes.end(), std::byte{0});
    return;
  }
  const float zero = 0.0f;
  for (std::size_t at = 0; at + size <= bytes.size(); at += size) {
    encode_samples(format, std::span(&zero, 1), bytes.subspan(at, size));
  }
}

DeviceGoneWatch::DeviceGoneWatch(std::wstring device_id, std::function<void()> on_gone)
    : device_id_(std::move(device_id)), on_gone_(std::move(on_gone)) {}

HRESULT STDMETHODCALLTYPE DeviceGoneWatch::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == __uuidof(IUnknown) || iid == __uuidof(IMMNotificationClient)) {
    *object = static_cast<IMMNotificationClient*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE DeviceGoneWatch::AddRef() { return ++references_; }

ULONG STDMETHODCALLTYPE DeviceGoneWatch::Release() {
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT STDMETHODCALLTYPE DeviceGoneWatch::OnDeviceStateChanged(LPCWSTR device_id, DWORD state) {
  if (state != DEVICE_STATE_ACTIVE) gone(device_id);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DeviceGoneWatch::OnDeviceAdded(LPCWSTR) { return S_OK; }

HRESULT STDMETHODCALLTYPE DeviceGoneWatch::OnDeviceRemoved(LPCWSTR device_id) {
  gone(device_id);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DeviceGoneWatch::OnDefaultDeviceChanged(EDataFlow, ERole, LPCWSTR) { return S_OK; }

HRESULT STDMETHODCALLTYPE DeviceGoneWatch::OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) { return S_OK; }

void DeviceGoneWatch::gone(LPCWSTR device_id) {
  // The system's identifiers are compared without regard to case.
  if (!device_id || ::_wcsicmp(device_id, device_id_.c_str()) != 0) return;
  if (!fired_.exchange(true) && on_gone_) on_gone_();
}

std::shared_ptr<AudioHost> make_wasapi_audio_host(WasapiOptions options) {
  return std::make_shared<WasapiHost>(std::move(options));
}

}  // namespace murmex::platform::windows
