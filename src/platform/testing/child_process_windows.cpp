// The Windows form of the test support's child processes: CreateProcessW with
// a quoted command line, an environment block of its own, and pipes or
// files for the standard handles.
#include "platform/testing/child_process.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "common/testing/test_files.h"
#include "common/utf8_path.h"
#include "platform/windows/process_launcher_windows.h"
#include "platform/windows/windows_platform.h"
#include "platform/windows/wide.h"
#include "platform/windows/win_io.h"

namespace murmex::test_support {
namespace {

using platform::windows::Handle;
using platform::windows::to_wide;

// This process's environment with `env` (NAME=VALUE entries) laid over it, as
// the block CreateProcessW takes. Names compare without case, as Windows does.
std::wstring environment_block(const std::vector<std::string>& env) {
  std::map<std::wstring, std::wstring> entries;
  const auto upper = [](std::wstring name) {
    for (auto& c : name) c = static_cast<wchar_t>(::towupper(c));
    return name;
  };
  wchar_t* inherited = ::GetEnvironmentStringsW();
  for (const wchar_t* e = inherited; e != nullptr && *e != L'\0'; e += ::wcslen(e) + 1) {
    const std::wstring entry(e);
    const auto equals = entry.find(L'=', 1);  // "=C:=C:\\..." entries start with one
    if (equals == std::wstring::npos) continue;
    entries[upper(entry.substr(0, equals))] = entry;
  }
  if (inherited) ::FreeEnvironmentStringsW(inherited);
  for (const auto& e : env) {
    const std::wstring entry = to_wide(e);
    entries[upper(entry.substr(0, entry.find(L'=')))] = entry;
  }
  std::wstring block;
  for (const auto& [name, entry] : entries) {
    block += entry;
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

// The processes started here, by id: their handles stay open until they are
// waited for, so an id is never another process's meanwhile.
std::mutex& processes_mutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::map<pid_t, HANDLE>& processes() {
  static auto* table = new std::map<pid_t, HANDLE>;
  return *table;
}

HANDLE take_process(pid_t pid) {
  std::lock_guard lock(processes_mutex());
  auto found = processes().find(pid);
  if (found == processes().end()) return nullptr;
  HANDLE handle = found->second;
  processes().erase(found);
  return handle;
}

HANDLE find_process(pid_t pid) {
  std::lock_guard lock(processes_mutex());
  auto found = processes().find(pid);
  return found == processes().end() ? nullptr : found->second;
}

// The exit code a process ended from outside is given, told apart from any a
// test program returns itself.
constexpr UINT kKilledCode = 0x4B494C4C;

int wait_for(pid_t pid) {
  HANDLE process = take_process(pid);
  if (process == nullptr) return -1;
  ::WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  const bool known = ::GetExitCodeProcess(process, &code);
  ::CloseHandle(process);
  // Windows has no signals: a process ended from outside counts as killed,
  // as one ended by a signal does on POSIX systems.
  return known && code != kKilledCode ? static_cast<int>(code) : -1;
}

Result<pid_t> start_process(const std::filesystem::path& exe, const std::vector<std::wstring>& argv,
                            const std::vector<std::string>& env, HANDLE in, HANDLE out, HANDLE err) {
  std::wstring command_line = platform::windows::quoted_command_line(argv);
  std::wstring block = environment_block(env);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(), nullptr, &startup, &info)) {
    return platform::windows::last_error("CreateProcessW failed");
  }
  ::CloseHandle(info.hThread);
  const auto pid = static_cast<pid_t>(info.dwProcessId);
  std::lock_guard lock(processes_mutex());
  processes()[pid] = info.hProcess;
  return pid;
}

// A pipe with one end for the child (inheritable) and one kept here (not).
bool make_pipe(Handle& read, Handle& write, bool child_reads) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE r = nullptr;
  HANDLE w = nullptr;
  if (!::CreatePipe(&r, &w, &inherit, 0)) return false;
  read = Handle(r);
  write = Handle(w);
  ::SetHandleInformation(child_reads ? w : r, HANDLE_FLAG_INHERIT, 0);
  return true;
}

}  // namespace

Result<ChildTest> ChildTest::start(std::string exe, std::string filter, const std::vector<std::string>& env) {
  Handle in_read, in_write, out_read, out_write;
  if (!make_pipe(in_read, in_write, true) || !make_pipe(out_read, out_write, false)) return Error{"pipe failed"};
  const std::filesystem::path program = path_from_utf8(exe);
  auto pid = start_process(program, {program.wstring(), to_wide("--gtest_filter=" + filter)}, env, in_read.get(),
                           out_write.get(), ::GetStdHandle(STD_ERROR_HANDLE));
  if (!pid) return std::move(pid).take_error();
  const int in = ::_open_osfhandle(reinterpret_cast<intptr_t>(in_write.release()), _O_WRONLY | _O_BINARY);
  const int out = ::_open_osfhandle(reinterpret_cast<intptr_t>(out_read.release()), _O_RDONLY | _O_BINARY);
  return ChildTest(*pid, in, ::_fdopen(out, "rb"));
}

bool ChildTest::read_line(std::string& line) {
  line.clear();
  if (!out_) return false;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, out_)) {
    line += buffer;
    if (!line.empty() && line.back() == '\n') {
      // The child's C runtime writes text mode: the line ends as it does here.
      if (line.size() >= 2 && line[line.size() - 2] == '\r') line.erase(line.size() - 2, 1);
      return true;
    }
  }
  return !line.empty();
}

void ChildTest::send(std::string_view text) {
  while (in_ >= 0 && !text.empty()) {
    const int n = ::_write(in_, text.data(), static_cast<unsigned>(text.size()));
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void ChildTest::close_input() {
  if (in_ >= 0) ::_close(in_);
  in_ = -1;
}

int ChildTest::wait_for_exit(pid_t pid) { return wait_for(pid); }

int ChildTest::kill_and_wait() {
  if (pid_ > 0) {
    if (HANDLE process = find_process(pid_)) ::TerminateProcess(process, kKilledCode);
  }
  return wait();
}

std::filesystem::path this_test_program() {
  auto path = platform::windows::ModulePath{}.executable_path();
  if (!path) throw std::runtime_error(path.error());
  return *path;
}

Result<ProgramRun> run_program(const std::filesystem::path& exe, const std::vector<std::string>& args,
                               const std::vector<std::string>& env, const std::filesystem::path& scratch,
                               std::optional<std::string> argv0) {
  const auto out_path = scratch / "program.out";
  const auto err_path = scratch / "program.err";
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const auto open = [&](const std::filesystem::path& path, DWORD access, DWORD disposition) {
    return Handle(::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  };
  Handle in = open(L"NUL", GENERIC_READ, OPEN_EXISTING);
  Handle out = open(out_path, GENERIC_WRITE, CREATE_ALWAYS);
  Handle err = open(err_path, GENERIC_WRITE, CREATE_ALWAYS);
  if (!in || !out || !err) return Error{"cannot open the program's standard files"};
  std::vector<std::wstring> argv{argv0 ? to_wide(*argv0) : exe.wstring()};
  for (const auto& arg : args) argv.push_back(to_wide(arg));
  auto pid = start_process(exe, argv, env, in.get(), out.get(), err.get());
  if (!pid) return std::move(pid).take_error();
  out.reset();
  err.reset();
  ProgramRun run;
  run.exit_code = wait_for(*pid);
  run.out = read_file(out_path);
  run.err = read_file(err_path);
  return run;
}

bool can_make_speech() { return false; }

Status make_speech(const std::string& /*text*/, const std::filesystem::path& /*voice*/,
                   const std::vector<std::string>& /*sox_options*/, const std::filesystem::path& /*output*/,
                   const std::vector<std::string>& /*sox_effects*/) {
  return Error{
      "espeak-ng and sox are programs of the build machine: a Windows test program cannot start them, and reads the "
      "speech the build made for it (spoken_fixture)"};
}

}  // namespace murmex::test_support
