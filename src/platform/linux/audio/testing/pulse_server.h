// A private PulseAudio server for the device tests and the desktop program's
// tests: its own runtime folder and socket, no hardware, and null sinks added
// on demand whose monitors serve as microphones. What a test plays into a sink
// (with paplay, as another program would) comes out of the sink's monitor.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"

namespace murmex::test_support {

class BackgroundProgram;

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
