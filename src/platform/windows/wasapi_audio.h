// Microphones and speakers on Windows through the Windows audio session API:
// the device enumerator lists the endpoints and names the defaults, and each
// stream runs in shared mode on a thread of its own that the audio engine
// wakes when a packet is due (event-driven), registered with the multimedia
// scheduler as "Pro Audio".
//
// Like the Linux back end, endpoints carry the system's device identifier and
// look the device up on every call, so an endpoint whose device has gone fails
// each call; a running stream on a device that goes away reports one error
// and goes quiet. The audio engine converts between the format a stream asks
// for and the device's mix format (rate, channels and sample type), so a
// stream delivers exactly the format the caller chose.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "common/result.h"
#include "platform/audio.h"
#include "platform/windows/win32_api.h"

#include <mmdeviceapi.h>
#include <mmreg.h>

namespace murmex::platform::windows {

// The error a stream reports, and every call on its endpoint returns, once
// its device is removed, disabled or unplugged.
inline constexpr const char* kWasapiDeviceGoneMessage =
    "The requested device is no longer available. For example, it has been unplugged.";

// The program's name for a device format (the mix format the engine reports).
// Sample types the program has no name for (packed 24-bit, 64-bit floats,
// a-law) are offered as 32-bit floats, which the engine converts to without
// loss; 24 valid bits in a 32-bit container are 32-bit samples whose low bits
// are zero. None for a record that is not a PCM or float format.
std::optional<StreamFormat> stream_format_of(const WAVEFORMATEX& format);

// The format record a stream of `config` asks the engine for. Errors for a
// sample type the engine has no form of (only u8, i16, i32 and f32 have one:
// the program's i24 keeps its bits low, the engine's high) and for channel
// counts or rates outside what the record can carry.
Result<WAVEFORMATEXTENSIBLE> wave_format_for(const StreamConfig& config);

// Silence in `format`: zeros, except for the unsigned formats, whose silence
// is their midpoint. What a packet the engine flags as silent is delivered as.
void fill_silence(SampleFormat format, std::span<std::byte> bytes);

// Tells one stream that its device went away: the system calls it on a
// thread of its own when a device is removed or leaves the active state. A
// device coming back does not revive the stream.
class DeviceGoneWatch final : public IMMNotificationClient {
 public:
  DeviceGoneWatch(std::wstring device_id, std::function<void()> on_gone);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR device_id, DWORD state) override;
  HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR device_id) override;
  HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR device_id) override;
  HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR device_id) override;
  HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR device_id, const PROPERTYKEY key) override;

 private:
  ~DeviceGoneWatch() = default;
  void gone(LPCWSTR device_id);

  std::wstring device_id_;
  std::function<void()> on_gone_;
  std::atomic<ULONG> references_{1};
  std::atomic<bool> fired_{false};
};

struct WasapiOptions {
  // Given each stream's watch and its device's identifier once the watch is
  // registered with the system, on the stream's thread: a test fires the
  // system's notifications through it.
  std::function<void(IMMNotificationClient* watch, const std::wstring& device_id)> on_watch_registered;
};

std::shared_ptr<AudioHost> make_wasapi_audio_host(WasapiOptions options = {});

}  // namespace murmex::platform::windows
