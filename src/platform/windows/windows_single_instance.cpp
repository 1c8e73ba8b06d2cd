#include "platform/windows/windows_single_instance.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/core.h>

#include "common/log.h"
#include "platform/launch_hand_over.h"
#include "platform/windows/wide.h"
#include "platform/windows/windows_platform.h"

namespace murmex::platform::windows {
namespace {

namespace fs = std::filesystem;
using PipeClock = std::chrono::steady_clock;

constexpr const char* kPipeLogTarget = "murmex_app_lib::platform";
constexpr DWORD kPipeBufferSize = 64 * 1024;

Handle manual_reset_event() { return Handle(::CreateEventW(nullptr, TRUE, FALSE, nullptr)); }

DWORD milliseconds_until(PipeClock::time_point deadline) {
  const auto now = PipeClock::now();
  if (deadline <= now) return 0;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
  return static_cast<DWORD>(std::min<decltype(left)>(left, 60'000));
}

// One overlapped read or write of all `size` bytes, waited for until
// `deadline`; what is pending then is cancelled. False with the last error
// set (ERROR_TIMEOUT at the deadline).
bool transfer(HANDLE pipe, bool write, char* data, DWORD size, PipeClock::time_point deadline) {
  Handle event = manual_reset_event();
  if (!event) return false;
  while (size > 0) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    const BOOL done = write ? ::WriteFile(pipe, data, size, nullptr, &overlapped)
                            : ::ReadFile(pipe, data, size, nullptr, &overlapped);
    if (!done && ::GetLastError() != ERROR_IO_PENDING) return false;
    DWORD moved = 0;
    if (::WaitForSingleObject(event.get(), milliseconds_until(deadline)) != WAIT_OBJECT_0) {
      ::CancelIoEx(pipe, &overlapped);
      ::GetOverlappedResult(pipe, &overlapped, &moved, TRUE);
      ::SetLastError(ERROR_TIMEOUT);
      return false;
    }
    if (!::GetOverlappedResult(pipe, &overlapped, &moved, FALSE)) return false;
    data += moved;
    size -= moved;
  }
  return true;
}

// One end of the pipe on the listener's side, with the overlapped operation
// (connect or read) that may be pending on it. It never moves: the system
// writes into `overlapped` until the operation ends.
struct PipeEnd {
  explicit PipeEnd(Handle handle) : pipe(std::move(handle)) { overlapped.hEvent = event.get(); }
  ~PipeEnd() { cancel(); }
  PipeEnd(const PipeEnd&) = delete;
  PipeEnd& operator=(const PipeEnd&) = delete;

  void cancel() {
    if (!pending) return;
    ::CancelIoEx(pipe.get(), &overlapped);
    DWORD ignored = 0;
    ::GetOverlappedResult(pipe.get(), &overlapped, &ignored, TRUE);
    pending = false;
  }
  // Waits for a launch to connect; false when the pipe cannot.
  bool connect() {
    while (true) {
      ::ResetEvent(event.get());
      if (::ConnectNamedPipe(pipe.get(), &overlapped)) {
        ::SetEvent(event.get());
        return true;
      }
      switch (::GetLastError()) {
        case ERROR_IO_PENDING: pending = true; return true;
        // Connected between the creation and this call.
        case ERROR_PIPE_CONNECTED: ::SetEvent(event.get()); return true;
        // Connected and gone again before this call: the instance is free
        // once that end is let go.
        case ERROR_NO_DATA:
          if (!::DisconnectNamedPipe(pipe.get())) return false;
          continue;
        default: return false;
      }
    }
  }
  // Starts reading up to `size` bytes into `into`; false when it failed at once.
  bool read(char* into, DWORD size) {
    if (!::ReadFile(pipe.get(), into, size, nullptr, &overlapped) && ::GetLastError() != ERROR_IO_PENDING) return false;
    pending = true;
    return true;
  }
  // The bytes the finished operation moved; false with its error set.
  bool result(DWORD& moved) {
    if (!pending) return true;
    pending = false;
    return ::GetOverlappedResult(pipe.get(), &overlapped, &moved, FALSE) != FALSE;
  }
  bool signalled() const { return ::WaitForSingleObject(event.get(), 0) == WAIT_OBJECT_0; }

  Handle pipe;
  Handle event = manual_reset_event();
  OVERLAPPED overlapped{};
  bool pending = false;
};

Handle create_pipe(const std::wstring& name, bool first) {
  const DWORD open = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  const DWORD mode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
  return Handle(::CreateNamedPipeW(name.c_str(), open, mode, PIPE_UNLIMITED_INSTANCES, kPipeBufferSize, kPipeBufferSize,
                                   0, private_attributes(false)));
}

// Why a process that says it is `peer` may not hand a launch to (or take
// one from) a process that is `own`; none when it may.
std::optional<std::string> refusal(const Result<ProcessIdentity>& peer, const ProcessIdentity& own) {
  if (!peer) return peer.error();
  if (peer->user_sid != own.user_sid) return fmt::format("it runs as another user ({})", from_wide(peer->user_sid));
  if (peer->session != own.session)
    return fmt::format("it runs in another session ({}, this one is {})", peer->session, own.session);
  return std::nullopt;
}

// A second launch's end, connected to the running instance; none when no
// instance serves the name any more (it ended meanwhile).
Result<std::optional<Handle>> open_instance_pipe(const std::wstring& name, PipeClock::time_point deadline) {
  while (true) {
    // Identification only: the running instance may learn who we are, not act as us.
    Handle pipe(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (pipe) return std::optional<Handle>(std::move(pipe));
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return std::optional<Handle>();
    if (error != ERROR_PIPE_BUSY) return make_error("cannot reach the instance pipe: {}", system_error_text(error));
    // Every instance of the pipe is taken: the listener makes a new one as
    // soon as it has taken a connection.
    const DWORD left = milliseconds_until(deadline);
    if (left == 0) return Error{"the running instance does not answer"};
    ::WaitNamedPipeW(name.c_str(), left);
  }
}

// Hands the launch to the instance at the other end of `pipe` and waits for
// it to take it.
Status hand_over(HANDLE pipe, const IdentityLookup& identity_of, const ProcessIdentity& own,
                 const std::vector<std::string>& args, const fs::path& working_dir, PipeClock::time_point deadline) {
  ULONG server = 0;
  Result<ProcessIdentity> peer = ::GetNamedPipeServerProcessId(pipe, &server)
                                     ? identity_of(server)
                                     : Result<ProcessIdentity>(last_error("cannot learn who serves the instance pipe"));
  if (auto refused = refusal(peer, own))
    return make_error("the instance pipe is held by a process that may not take launches: {}", *refused);
  std::string message = encode_hand_over(args, working_dir);
  if (message.size() - kHandOverHeaderSize > kMaxHandOverBytes) {
    return make_error("the command line is too long to hand to the running instance ({} bytes)", message.size());
  }
  if (!transfer(pipe, true, message.data(), static_cast<DWORD>(message.size()), deadline))
    return last_error("cannot hand the launch to the running instance");
  char answer = 0;
  if (!transfer(pipe, false, &answer, 1, deadline) || static_cast<unsigned char>(answer) != kHandOverTaken)
    return Error{"the running instance did not take the launch"};
  return {};
}

// A connection whose launch message is still arriving, or that has been
// answered and waits for the launch to hang up.
struct ArrivingLaunch {
  std::unique_ptr<PipeEnd> end;
  unsigned long pid = 0;
  PipeClock::time_point deadline;
  std::string bytes;  // header included
  std::unique_ptr<char[]> buffer = std::make_unique<char[]>(kPipeBufferSize);
  bool answered = false;
};

enum class Arrival { Waiting, Whole, Dropped };

// Asks for the rest of the message (or, once answered, for the hang-up).
bool read_more(ArrivingLaunch& connection) {
  if (connection.answered) return connection.end->read(connection.buffer.get(), 1);
  std::size_t wanted = kHandOverHeaderSize - std::min(connection.bytes.size(), kHandOverHeaderSize);
  if (wanted == 0) wanted = kHandOverHeaderSize + *read_hand_over_header(connection.bytes) - connection.bytes.size();
  return connection.end->read(connection.buffer.get(),
                              static_cast<DWORD>(std::min<std::size_t>(wanted, kPipeBufferSize)));
}

// Takes what the finished read brought.
Arrival take_arrived_bytes(ArrivingLaunch& connection) {
  DWORD got = 0;
  if (!connection.end->result(got)) {
    const DWORD error = ::GetLastError();
    if (connection.answered) return Arrival::Dropped;
    if (error != ERROR_BROKEN_PIPE) {
      LOG_WARN(kPipeLogTarget, "Dropped a second launch from process {}: {}", connection.pid, system_error_text(error));
    } else {
      LOG_WARN(kPipeLogTarget, "Dropped a second launch from process {}: {}", connection.pid,
               connection.bytes.size() >= kHandOverHeaderSize ? "the message ended early" : "not a launch message");
    }
    return Arrival::Dropped;
  }
  // The launch sent more after its answer: not a launch of ours.
  if (connection.answered) return Arrival::Dropped;
  const bool had_header = connection.bytes.size() >= kHandOverHeaderSize;
  connection.bytes.append(connection.buffer.get(), got);
  if (!had_header && connection.bytes.size() == kHandOverHeaderSize) {
    if (auto header = read_hand_over_header(connection.bytes); !header) {
      LOG_WARN(kPipeLogTarget, "Dropped a second launch from process {}: {}", connection.pid, header.error());
      return Arrival::Dropped;
    }
  }
  if (connection.bytes.size() >= kHandOverHeaderSize &&
      connection.bytes.size() == kHandOverHeaderSize + *read_hand_over_header(connection.bytes))
    return Arrival::Whole;
  return read_more(connection) ? Arrival::Waiting : Arrival::Dropped;
}

}  // namespace

Result<ProcessIdentity> process_identity(unsigned long pid) {
  ProcessIdentity identity;
  if (!::ProcessIdToSessionId(pid, &identity.session))
    return last_error(fmt::format("cannot learn the session of process {}", pid));
  Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return last_error(fmt::format("cannot open process {}", pid));
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(process.get(), TOKEN_QUERY, &raw))
    return last_error(fmt::format("cannot learn the user of process {}", pid));
  Handle token(raw);
  identity.user_sid = token_user_sid(token.get());
  if (identity.user_sid.empty()) return last_error(fmt::format("cannot learn the user of process {}", pid));
  return identity;
}

Result<std::wstring> instance_pipe_name(std::string_view identifier, const ProcessIdentity& own) {
  auto name = identifier_folder(identifier);
  if (!name) return std::move(name).take_error();
  return L"\\\\.\\pipe\\" + name->wstring() + L"-" + own.user_sid + L"-" + std::to_wstring(own.session);
}

PipeSingleInstance::PipeSingleInstance(std::string identifier, PostToMain post, PipeLimits limits,
                                       IdentityLookup identity_of)
    : identifier_(std::move(identifier)),
      post_(std::move(post)),
      limits_(limits),
      identity_of_(std::move(identity_of)) {
  // Each connection waits on an event of its own, beside the listener's and the stop.
  limits_.max_connections = std::clamp<std::size_t>(limits_.max_connections, 1, MAXIMUM_WAIT_OBJECTS - 2);
}

PipeSingleInstance::~PipeSingleInstance() { stop_listening(); }

void PipeSingleInstance::stop_listening() {
  if (!thread_.joinable()) return;
  ::SetEvent(stop_.get());
  (void)thread_.join();
  stop_.reset();
}

Result<bool> PipeSingleInstance::take_claim(const std::vector<std::string>* args, const fs::path& working_dir) {
  if (own_.user_sid.empty()) {
    auto own = process_identity(::GetCurrentProcessId());
    if (!own) return make_error("cannot claim the single instance: {}", own.error());
    own_ = std::move(*own);
  }
  auto name = instance_pipe_name(identifier_, own_);
  if (!name) return std::move(name).take_error();
  const auto deadline = PipeClock::now() + limits_.answer_time;
  // Two launches at once must not both find no instance and both listen.
  // The pipe's first-instance flag settles that on Windows; wine ignores the
  // flag, so a mutex of the user's session settles it as well. One that
  // cannot be had (someone else made the name) leaves the flag alone to it.
  const std::wstring mutex_name = L"Local\\" + name->substr(std::wstring_view(L"\\\\.\\pipe\\").size()) + L".claim";
  Handle lock(::CreateMutexW(private_attributes(false), FALSE, mutex_name.c_str()));
  const bool locked = lock && ::WaitForSingleObject(lock.get(), milliseconds_until(deadline)) != WAIT_TIMEOUT;
  struct Unlock {
    HANDLE mutex;
    ~Unlock() {
      if (mutex) ::ReleaseMutex(mutex);
    }
  } unlock{locked ? lock.get() : nullptr};
  // A pipe lives only as long as a process holds it, so nothing is left
  // behind by an instance that ended.
  while (true) {
    auto peer = open_instance_pipe(*name, deadline);
    if (!peer) return std::move(peer).take_error();
    if (*peer) {
      // Taking a released claim back hands nothing over: the launch it would
      // hand was this process's own.
      if (!args) return false;
      if (auto handed = hand_over((*peer)->get(), identity_of_, own_, *args, working_dir, deadline); !handed)
        return std::move(handed).take_error();
      return false;
    }
    Handle first = create_pipe(*name, true);
    if (first) {
      Handle stop = manual_reset_event();
      if (!stop) return last_error("cannot create an event");
      stop_ = std::move(stop);
      pipe_name_ = *name;
      HANDLE pipe = first.release();
      auto thread = spawn_named("single-instance", [this, pipe] { listen_loop(pipe); });
      if (!thread) {
        ::CloseHandle(pipe);
        return std::move(thread).take_error();
      }
      thread_ = std::move(*thread);
      return true;
    }
    const DWORD error = ::GetLastError();
    // Taken since: by a launch that came at the same time, whose pipe the
    // next round reaches.
    if (error != ERROR_ACCESS_DENIED && error != ERROR_PIPE_BUSY)
      return make_error("cannot create the instance pipe: {}", system_error_text(error));
    if (PipeClock::now() >= deadline) return Error{"the instance pipe stays taken, yet nobody serves it"};
  }
}

void PipeSingleInstance::listen_loop(HANDLE first_pipe) {
  auto listener = std::make_unique<PipeEnd>(Handle(first_pipe));
  if (!listener->connect()) {
    LOG_ERROR(kPipeLogTarget, "The instance pipe stopped listening: {}", system_error_text(::GetLastError()));
    return;
  }
  // Oldest first: connections are taken in the order they came.
  std::deque<ArrivingLaunch> connections;
  std::vector<HANDLE> watched;
  while (true) {
    watched.assign({stop_.get(), listener->event.get()});
    std::optional<PipeClock::time_point> earliest;
    for (const auto& connection : connections) {
      watched.push_back(connection.end->event.get());
      earliest = earliest ? std::min(*earliest, connection.deadline) : connection.deadline;
    }
    const DWORD wait = earliest ? milliseconds_until(*earliest) : INFINITE;
    if (::WaitForMultipleObjects(static_cast<DWORD>(watched.size()), watched.data(), FALSE, wait) == WAIT_FAILED) {
      LOG_ERROR(kPipeLogTarget, "The instance pipe stopped listening: {}", system_error_text(::GetLastError()));
      return;
    }
    if (::WaitForSingleObject(stop_.get(), 0) == WAIT_OBJECT_0) return;

    // Those that sent something first, then the newcomer: every connection
    // gets its turn in each round, however many there are.
    for (auto it = connections.begin(); it != connections.end();) {
      Arrival progress = it->end->signalled() ? take_arrived_bytes(*it) : Arrival::Waiting;
      if (progress == Arrival::Whole) {
        progress = Arrival::Dropped;
        if (deliver(std::string_view(it->bytes).substr(kHandOverHeaderSize), it->pid)) {
          char taken = static_cast<char>(kHandOverTaken);
          const auto limit = PipeClock::now() + limits_.connection_time;
          // Kept until the launch hangs up: closing at once could throw the
          // answer away before it is read.
          if (transfer(it->end->pipe.get(), true, &taken, 1, limit)) {
            it->answered = true;
            it->deadline = limit;
            if (read_more(*it)) progress = Arrival::Waiting;
          }
        }
      }
      it = progress == Arrival::Waiting ? std::next(it) : connections.erase(it);
    }

    if (listener->signalled()) {
      DWORD ignored = 0;
      const bool connected = listener->result(ignored);
      // The next launch gets a fresh instance of the pipe at once.
      Handle next = create_pipe(pipe_name_, false);
      if (!next) {
        LOG_ERROR(kPipeLogTarget, "The instance pipe stopped listening: {}", system_error_text(::GetLastError()));
        return;
      }
      auto taken = std::exchange(listener, std::make_unique<PipeEnd>(std::move(next)));
      if (!listener->connect()) {
        LOG_ERROR(kPipeLogTarget, "The instance pipe stopped listening: {}", system_error_text(::GetLastError()));
        return;
      }
      ULONG pid = 0;
      // None: the launch gave up before it was taken.
      if (connected) {
        Result<ProcessIdentity> peer = ::GetNamedPipeClientProcessId(taken->pipe.get(), &pid)
                                           ? identity_of_(pid)
                                           : Result<ProcessIdentity>(last_error("cannot learn who connected"));
        if (auto refused = refusal(peer, own_)) {
          // Dropped unread.
          LOG_WARN(kPipeLogTarget, "Refused a second launch from process {}: {}", pid, *refused);
          ::DisconnectNamedPipe(taken->pipe.get());
        } else {
          if (connections.size() >= limits_.max_connections) {
            LOG_WARN(kPipeLogTarget, "Dropped a second launch from process {}: it had waited longest of {} connections",
                     connections.front().pid, connections.size());
            connections.pop_front();
          }
          ArrivingLaunch arriving;
          arriving.end = std::move(taken);
          arriving.pid = pid;
          arriving.deadline = PipeClock::now() + limits_.connection_time;
          if (read_more(arriving)) connections.push_back(std::move(arriving));
        }
      }
    }

    const auto now = PipeClock::now();
    std::erase_if(connections, [&](const ArrivingLaunch& connection) {
      if (connection.deadline > now) return false;
      if (!connection.answered)
        LOG_WARN(kPipeLogTarget, "Dropped a second launch from process {}: no whole message within {} ms",
                 connection.pid, limits_.connection_time.count());
      return true;
    });
  }
}

bool PipeSingleInstance::deliver(std::string_view payload, unsigned long pid) {
  auto launch = decode_hand_over_payload(payload);
  if (!launch) {
    LOG_WARN(kPipeLogTarget, "Dropped a second launch from process {}: malformed message", pid);
    return false;
  }
  auto posted = post_([callback = second_launch(), launch = std::move(*launch)]() mutable {
    if (callback) callback(std::move(launch.args), std::move(launch.working_dir));
  });
  if (!posted) {
    LOG_WARN(kPipeLogTarget, "A second launch could not be passed on: {}", posted.error());
    return false;
  }
  return true;
}

}  // namespace murmex::platform::windows
