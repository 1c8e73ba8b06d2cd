// The audio endpoints on Linux through the PulseAudio client library, which
// PipeWire's Pulse server speaks as well: sources are capture endpoints, sinks
// render endpoints, and streams run on the client library's own thread.
//
// PortAudio was the first choice, but the release Debian ships (19.6) reaches
// the sound server only through ALSA's "pulse" plugin: it cannot name a source
// or sink, cannot tell which one is the default, and a device removed under a
// running stream is invisible to it (the server quietly moves the stream
// elsewhere). The program needs all three, so the client library is used
// directly.
//
// Endpoints carry the server's own device name and look the device up on every
// call, so an endpoint whose device has gone fails each call, and a running
// stream on it reports one error and goes quiet. The server converts between
// the format a stream asks for and the device's, so the stream delivers
// exactly the format the caller chose, untouched.
#pragma once

#include <memory>
#include <string>

#include "platform/audio.h"

namespace murmex::platform::linux_desktop {

// The error a stream reports when its device is removed while it runs.
// `{}` is the device's display name.
inline constexpr const char* kPulseDeviceGoneMessage = "The audio device `{}` is no longer available: {}";

// A host on `server` (a PulseAudio server address such as "unix:/run/user/1000/pulse/native"),
// or, when empty, on the one the client library finds by itself ($PULSE_SERVER,
// else the user's runtime folder). It connects on first use, and again on a
// later call after the connection failed or was lost; no server is started.
std::shared_ptr<AudioHost> make_pulse_audio_host(std::string application_name, std::string server = {});

}  // namespace murmex::platform::linux_desktop
