#include "platform/linux/audio/testing/pulse_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fmt/core.h>

#include "platform/linux/desktop/testing/background_program.h"
#include "platform/testing/child_process.h"

namespace murmex::test_support {
namespace {

namespace fs = std::filesystem;

// The installed program of that name on PATH; empty when there is none.
fs::path installed(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    fs::path candidate = fs::path(folders.substr(start, end - start)) / program;
    std::error_code ec;
    if (!candidate.parent_path().empty() && fs::is_regular_file(candidate, ec)) return candidate;
    start = end + 1;
  }
  return {};
}

std::vector<std::string> pulse_home_environment(const fs::path& folder) {
  const char* path = std::getenv("PATH");
  return {fmt::format("PATH={}", path ? path : "/usr/bin:/bin"), fmt::format("HOME={}", folder.string()),
          fmt::format("XDG_RUNTIME_DIR={}", (folder / "run").string()),
          fmt::format("XDG_CONFIG_HOME={}", (folder / "config").string())};
}

}  // namespace

PulseServer::PulseServer(fs::path folder, std::unique_ptr<BackgroundProgram> daemon)
    : folder_(std::move(folder)), address_("unix:" + (folder_ / "native").string()), daemon_(std::move(daemon)) {}

PulseServer::~PulseServer() {
  daemon_->send_signal(SIGTERM);
  if (!daemon_->wait_for_exit(std::chrono::seconds(10))) daemon_->send_signal(SIGKILL);
}

Result<std::unique_ptr<PulseServer>> PulseServer::start(const fs::path& folder) {
  fs::path program = installed("pulseaudio");
  if (program.empty()) return make_error("pulseaudio is not installed");
  std::error_code ec;
  fs::create_directories(folder / "run", ec);
  fs::create_directories(folder / "config", ec);
  if (ec) return make_error("cannot make the server's folders under {}: {}", folder.string(), ec.message());
  // No configuration script (-n): only the socket, with no cookie to share,
  // and no hardware, no idle exit and no suspending of idle sinks, so a null
  // sink's monitor delivers audio from the start.
  std::vector<std::string> args = {
      "--daemonize=no", "-n", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no", "--log-target=stderr",
      "--log-level=info", "--system=no",
      fmt::format("--load=module-native-protocol-unix socket={} auth-anonymous=1", (folder / "native").string())};
  auto daemon = BackgroundProgram::start(program, args, pulse_home_environment(folder), folder / "pulseaudio.log");
  if (!daemon) return std::move(daemon).take_error();
  bool ready = (*daemon)->wait_for_output(
      [](std::string_view out) { return out.find("Daemon startup complete.") != std::string_view::npos; },
      std::chrono::seconds(20));
  if (!ready) return make_error("pulseaudio did not come up: {}", (*daemon)->output());
  return std::unique_ptr<PulseServer>(new PulseServer(folder, std::move(daemon).value()));
}

std::vector<std::string> PulseServer::client_environment() const {
  auto env = pulse_home_environment(folder_);
  env.push_back("PULSE_SERVER=" + address_);
  return env;
}

Result<std::string> PulseServer::run(const std::string& program, const std::vector<std::string>& args) {
  fs::path exe = installed(program);
  if (exe.empty()) return make_error("{} is not installed", program);
  fs::path scratch = folder_ / "runs";
  std::error_code ec;
  fs::create_directories(scratch, ec);
  auto ran = run_program(exe, args, client_environment(), scratch);
  if (!ran) return std::move(ran).take_error();
  if (ran->exit_code != 0) return make_error("{} failed ({}): {}", program, ran->exit_code, ran->err);
  return std::move(ran->out);
}

Result<std::string> PulseServer::pactl(const std::vector<std::string>& args) { return run("pactl", args); }

Result<std::uint32_t> PulseServer::add_null_sink(const std::string& name, const std::string& description,
                                                 std::uint32_t rate, std::uint16_t channels) {
  auto out = pactl({"load-module", "module-null-sink", "sink_name=" + name,
                    fmt::format("sink_properties='device.description=\"{}\"'", description), "format=s16le",
                    fmt::format("rate={}", rate), fmt::format("channels={}", channels)});
  if (!out) return std::move(out).take_error();
  try {
    return static_cast<std::uint32_t>(std::stoul(*out));
  } catch (const std::exception&) {
    return make_error("pactl printed no module index: {}", *out);
  }
}

Status PulseServer::remove_module(std::uint32_t module) {
  auto out = pactl({"unload-module", std::to_string(module)});
  if (!out) return std::move(out).take_error();
  return {};
}

RawRecording::~RawRecording() {
  ::kill(pid_, SIGTERM);
  (void)reader_.join();
  ::close(out_);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

Result<std::unique_ptr<RawRecording>> PulseServer::record_raw(const std::string& source, std::uint32_t rate,
                                                              std::uint16_t channels, std::uint32_t latency_ms,
                                                              RawRecording::Chunk on_chunk) {
  fs::path exe = installed("parec");
  if (exe.empty()) return make_error("parec is not installed");
  std::vector<std::string> args = {exe.string(),
                                   "--device=" + source,
                                   "--raw",
                                   "--format=float32le",
                                   fmt::format("--rate={}", rate),
                                   fmt::format("--channels={}", channels),
                                   fmt::format("--latency-msec={}", latency_ms)};
  std::vector<std::string> env = client_environment();
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return make_error("pipe: {}", std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  pid_t pid = -1;
  int spawned = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    return make_error("cannot start parec: {}", std::strerror(spawned));
  }
  std::unique_ptr<RawRecording> recording(new RawRecording(pid, pipe_fds[0]));
  int out = pipe_fds[0];
  auto reader = spawn_named("parec-reader", [out, on_chunk = std::move(on_chunk)] {
    std::vector<char> bytes(1 << 16);
    std::size_t held = 0;  // bytes of a sample split between reads
    for (;;) {
      ssize_t got = ::read(out, bytes.data() + held, bytes.size() - held);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;
      std::size_t total = held + static_cast<std::size_t>(got);
      std::size_t whole = total / sizeof(float);
      std::vector<float> samples(whole);
      std::memcpy(samples.data(), bytes.data(), whole * sizeof(float));
      held = total - whole * sizeof(float);
      std::memmove(bytes.data(), bytes.data() + whole * sizeof(float), held);
      on_chunk(samples);
    }
  });
  if (!reader) return std::move(reader).take_error();
  recording->reader_ = std::move(reader).value();
  return recording;
}

Status PulseServer::play(const fs::path& sound, const std::string& sink) {
  auto out = run("paplay", {"--device=" + sink, sound.string()});
  if (!out) return std::move(out).take_error();
  return {};
}

}  // namespace murmex::test_support
