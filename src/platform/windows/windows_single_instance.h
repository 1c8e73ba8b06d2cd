// One running instance per user and session on Windows: the first launch
// serves a named pipe whose name carries the identifier, the user's SID and
// the session; a later launch connects and hands over its command line and
// working folder (framed as launch_hand_over.h says), which reach the
// running instance's main thread. Anyone may create a pipe of any name, so
// the name alone proves nothing: the pipe admits only the current user, and
// each end checks who runs the other (its token's user and its session)
// before anything is read or sent. The listener serves many connections at
// once, so no connection that sends nothing keeps a real launch waiting.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/thread.h"
#include "platform/desktop_shell.h"
#include "platform/single_instance_claim.h"
#include "platform/windows/win_io.h"
#include "platform/windows/windows_global_shortcuts.h"

namespace murmex::platform::windows {

// Who runs a process, as far as handing over a launch goes.
struct ProcessIdentity {
  std::wstring user_sid;  // "S-1-5-21-..."
  unsigned long session = 0;
  bool operator==(const ProcessIdentity&) const = default;
};

// The user of process `pid`'s token and the session it runs in.
Result<ProcessIdentity> process_identity(unsigned long pid);
// How the instance learns who is at the other end of its pipe (a test
// stands in another user or session; wine runs one of each).
using IdentityLookup = std::function<Result<ProcessIdentity>(unsigned long pid)>;

// \\.\pipe\{identifier}-{sid}-{session}; the identifier must make one
// folder name (identifier_folder).
Result<std::wstring> instance_pipe_name(std::string_view identifier, const ProcessIdentity& own);

// How long and how many connections the running instance waits on, as the
// socket listener does; and how long a second launch waits for the running
// instance to answer.
struct PipeLimits {
  std::size_t max_connections = 32;
  std::chrono::milliseconds connection_time{2000};
  std::chrono::milliseconds answer_time{5000};
};

class PipeSingleInstance final : public SingleInstanceClaim {
 public:
  // Second launches reach the claim's callback through `post` (the main
  // thread's queue).
  PipeSingleInstance(std::string identifier, PostToMain post, PipeLimits limits = {},
                     IdentityLookup identity_of = process_identity);
  ~PipeSingleInstance() override;
  PipeSingleInstance(const PipeSingleInstance&) = delete;
  PipeSingleInstance& operator=(const PipeSingleInstance&) = delete;

 private:
  Result<bool> take_claim(const std::vector<std::string>* args, const std::filesystem::path& working_dir) override;
  bool listening() const override { return thread_.joinable(); }
  void stop_listening() override;
  void listen_loop(HANDLE first_pipe);
  // Passes a whole launch message on to the main thread; whether it was taken.
  bool deliver(std::string_view payload, unsigned long pid);

  std::string identifier_;
  PostToMain post_;
  PipeLimits limits_;
  IdentityLookup identity_of_;

  ProcessIdentity own_;
  std::wstring pipe_name_;
  Handle stop_;
  Thread thread_;
};

}  // namespace murmex::platform::windows
