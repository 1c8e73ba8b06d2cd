// A private PulseAudio server for the device tests and the desktop program's
// tests: its own runtime folder and socket, no hardware, and null sinks added
// on demand whose monitors serve as microphones. What a test plays into a sink
// (with paplay, as another program would) comes out of the sink's monitor.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "common/thread.h"

namespace murmex::test_support {

class BackgroundProgram;

// parec recording a source as 32-bit float samples, its output handed to a
// callback on a reader thread of its own as it arrives (for timing another
// client against the server's own recorder). Stopped on destruction.
class RawRecording {
 public:
  using Chunk = std::function<void(std::span<const float> samples)>;
  ~RawRecording();
  RawRecording(const RawRecording&) = delete;
  RawRecording& operator=(const RawRecording&) = delete;

 private:
  friend class PulseServer;
  RawRecording(pid_t pid, int out) : pid_(pid), out_(out) {}
  pid_t pid_;
  int out_;
  Thread reader_;
};

class PulseServer {
 public:
  // Starts `pulseaudio` with everything under `folder` and waits until it
  // takes clients. An error when the program is missing or does not come up;
  // tests then skip with "skipped: no audio server".
  static Result<std::unique_ptr<PulseServer>> start(const std::filesystem::path& folder);
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // The address clients connect to ("unix:/.../native").
  const std::string& address() const { return address_; }
  // NAME=VALUE entries that point a client program at this server.
  std::vector<std::string> client_environment() const;

  // A null sink `name` shown as `description`, in signed 16-bit samples at
  // `rate` with `channels`; its monitor is "<name>.monitor". The module's index.
  Result<std::uint32_t> add_null_sink(const std::string& name, const std::string& description, std::uint32_t rate,
                                      std::uint16_t channels);
  // Unloads a module, removing its sink and the sink's monitor.
  Status remove_module(std::uint32_t module);
  // Runs pactl on this server; its standard output.
  Result<std::string> pactl(const std::vector<std::string>& args);
  // Records `source` with parec at `rate` with `channels`, asking the server
  // for `latency_ms` of buffering.
  Result<std::unique_ptr<RawRecording>> record_raw(const std::string& source, std::uint32_t rate,
                                                   std::uint16_t channels, std::uint32_t latency_ms,
                                                   RawRecording::Chunk on_chunk);
  // Plays a sound file into `sink` as another program would, to its end.
  Status play(const std::filesystem::path& sound, const std::string& sink);

 private:
  PulseServer(std::filesystem::path folder, std::unique_ptr<BackgroundProgram> daemon);
  Result<std::string> run(const std::string& program, const std::vector<std::string>& args);

  std::filesystem::path folder_;
  std::string address_;
  std::unique_ptr<BackgroundProgram> daemon_;
};

}  // namespace murmex::test_support
