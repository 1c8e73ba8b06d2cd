#include "platform/windows/process_launcher_windows.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>

#include <fmt/core.h>

#include "common/utf8_path.h"
#include "platform/windows/wide.h"
#include "platform/windows/win_io.h"

namespace murmex::platform::windows {
namespace {

namespace fs = std::filesystem;

std::wstring quote_argument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only before a quote.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  // Before the closing quote they are doubled too.
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

std::vector<std::wstring> wide_argv(const fs::path& program, const std::vector<std::string>& args) {
  std::vector<std::wstring> argv{program.wstring()};
  for (const auto& arg : args) argv.push_back(to_wide(arg));
  return argv;
}

struct Started {
  Handle process;
  Handle thread;
};

// Starts `program` directly with `args`; the handles given become the
// child's standard ones when `io` is set. `flags` are CreateProcessW's.
Result<Started> start(const fs::path& program, const std::vector<std::string>& args, STARTUPINFOW* io, DWORD flags) {
  if (!program.is_absolute()) {
    return make_error("Refusing to run {}: not an absolute path", utf8_path(program));
  }
  if (auto checked = check_program_arguments(args); !checked) return std::move(checked).take_error();
  std::wstring command_line = quoted_command_line(wide_argv(program, args));
  STARTUPINFOW plain{};
  plain.cb = sizeof plain;
  PROCESS_INFORMATION info{};
  // The program path is named apart from the command line, so no search
  // along PATH or the current folder takes place.
  if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, io != nullptr, flags | CREATE_NO_WINDOW,
                        nullptr, nullptr, io != nullptr ? io : &plain, &info)) {
    return last_error(fmt::format("cannot start {}", utf8_path(program)));
  }
  return Started{Handle(info.hProcess), Handle(info.hThread)};
}

Result<fs::path> system_folder() {
  std::wstring buffer(MAX_PATH, L'\0');
  const UINT length = ::GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
  if (length == 0 || length >= buffer.size()) return last_error("cannot find the system folder");
  buffer.resize(length);
  return fs::path(buffer);
}

// A pipe whose read end stays here and whose write end the child inherits.
struct OutputPipe {
  Handle read;
  Handle write;
  std::string kept;
  bool open = true;
};

Status make_output_pipe(OutputPipe& pipe) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!::CreatePipe(&read, &write, &inherit, 0)) return last_error("cannot make a pipe");
  pipe.read = Handle(read);
  pipe.write = Handle(write);
  // Only the write end goes to the child.
  ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  return {};
}

// Reads what waits in the pipe without blocking; the rest beyond the kept
// size is read and dropped. Up to `budget` bytes (none: no limit).
void drain(OutputPipe& pipe, std::size_t* budget = nullptr) {
  char buffer[16 * 1024];
  while (pipe.open) {
    DWORD available = 0;
    if (!::PeekNamedPipe(pipe.read.get(), nullptr, 0, nullptr, &available, nullptr)) {
      pipe.open = false;  // every writer has gone
      return;
    }
    if (available == 0) return;
    if (budget != nullptr && *budget == 0) return;
    DWORD want = std::min<DWORD>(available, sizeof buffer);
    if (budget != nullptr) want = static_cast<DWORD>(std::min<std::size_t>(want, *budget));
    DWORD got = 0;
    if (!::ReadFile(pipe.read.get(), buffer, want, &got, nullptr) || got == 0) {
      pipe.open = false;
      return;
    }
    if (budget != nullptr) *budget -= got;
    const std::size_t room = kMaxKeptProgramOutput - std::min(kMaxKeptProgramOutput, pipe.kept.size());
    pipe.kept.append(buffer, std::min<std::size_t>(room, got));
  }
}

// Between looks into the pipes, the wait for the exit lasts at most this.
constexpr DWORD kPollMilliseconds = 10;
// What the program wrote just before it exited is still in the pipes; at most
// this much more is read after its exit, so a child it left behind that keeps
// writing cannot hold the run open.
constexpr std::size_t kReadAfterExit = 1024 * 1024;

}  // namespace

std::wstring quoted_command_line(const std::vector<std::wstring>& argv) {
  std::wstring line;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) line.push_back(L' ');
    line += quote_argument(argv[i]);
  }
  return line;
}

Status WindowsProcessLauncher::spawn_system_program(std::string_view name, const std::vector<std::string>& args) {
  if (!is_bare_program_name(name)) return make_error("Refusing to run {}: not a bare program name", name);
  auto folder = system_folder();
  if (!folder) return std::move(folder).take_error();
  fs::path program = *folder / path_from_utf8(name);
  if (!program.has_extension()) program += ".exe";
  auto started = start(program, args, nullptr, 0);
  if (!started) return std::move(started).take_error();
  return {};
}

Status WindowsProcessLauncher::open_uri(std::string_view uri) {
  if (!is_openable_uri(uri)) return make_error("Refusing to open {}: not an absolute URI", uri);
  const std::wstring target = to_wide(uri);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = target.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) return last_error(fmt::format("cannot open {}", uri));
  return {};
}

Status WindowsProcessLauncher::start_program(const fs::path& program, const std::vector<std::string>& args) {
  auto started = start(program, args, nullptr, 0);
  if (!started) return std::move(started).take_error();
  return {};
}

Result<ProgramOutput> WindowsProcessLauncher::run_program(const fs::path& program, const std::vector<std::string>& args,
                                                          std::chrono::milliseconds time_limit) {
  OutputPipe out;
  OutputPipe err;
  if (auto made = make_output_pipe(out); !made) return std::move(made).take_error();
  if (auto made = make_output_pipe(err); !made) return std::move(made).take_error();
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                             nullptr));
  if (!input) return last_error("cannot open NUL");

  // Everything the program starts stays in its job, so the time limit ends it all.
  Handle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job) return last_error("cannot make a job object");

  // Only the three handles are inherited, not every inheritable one the
  // program holds (another run's pipes on another thread).
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::string storage(size, '\0');
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return last_error("cannot prepare the start");
  HANDLE inherited[] = {input.get(), out.write.get(), err.write.get()};
  if (!::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited,
                                   nullptr, nullptr)) {
    ::DeleteProcThreadAttributeList(attributes);
    return last_error("cannot prepare the start");
  }
  STARTUPINFOEXW io{};
  io.StartupInfo.cb = sizeof io;
  io.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  io.StartupInfo.hStdInput = input.get();
  io.StartupInfo.hStdOutput = out.write.get();
  io.StartupInfo.hStdError = err.write.get();
  io.lpAttributeList = attributes;
  auto started = start(program, args, &io.StartupInfo, CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT);
  ::DeleteProcThreadAttributeList(attributes);
  if (!started) return std::move(started).take_error();
  ::AssignProcessToJobObject(job.get(), started->process.get());
  ::ResumeThread(started->thread.get());
  // The child holds its own copies now: the pipes end when it (and what it
  // started) lets go of them.
  out.write.reset();
  err.write.reset();
  input.reset();

  ProgramOutput result;
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  while (true) {
    drain(out);
    drain(err);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::TerminateJobObject(job.get(), 1);
      ::WaitForSingleObject(started->process.get(), INFINITE);
      result.timed_out = true;
      break;
    }
    const DWORD wait = static_cast<DWORD>(std::min<std::int64_t>(left.count(), kPollMilliseconds));
    if (::WaitForSingleObject(started->process.get(), wait) == WAIT_OBJECT_0) {
      DWORD code = 0;
      if (::GetExitCodeProcess(started->process.get(), &code)) result.exit_code = static_cast<int>(code);
      break;
    }
  }
  std::size_t budget = kReadAfterExit;
  drain(out, &budget);
  drain(err, &budget);
  result.standard_output = std::move(out.kept);
  result.standard_error = std::move(err.kept);
  return result;
}

}  // namespace murmex::platform::windows
