// Windows crash containment. mingw's compilers have no __try/__except, so a
// fault is caught by a vectored exception handler instead: when a hardware
// fault (an access violation, a division by zero, an illegal instruction...)
// is raised on a thread that is inside run_contained, the handler notes it
// and resumes the thread, on the stack it faulted on, in a function that
// jumps back into run_contained's own frame. Faults on other threads, and on
// this thread outside a contained call, go on to the system as before. A C++
// exception unwinding out of the library is caught as on POSIX systems.
//
// What is safe afterwards: the jump skips every frame between run_contained
// and the fault without unwinding it, so nothing those frames held is given
// back (the library's heap blocks, its locks, our destructors inside the
// call). The caller's own state outside the call is untouched, and the thread
// goes on normally; the library's state is not to be trusted again, so a
// crashed model is dropped and loaded afresh (the engine unloads it), and a
// lock the library held at the fault stays held: a later call that needs it
// blocks. A stack overflow is not contained (the thread would go on with no
// guard page, and the next overflow would end the process without a word).
#include "platform/crash_containment.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include <fmt/core.h>

#include "common/thread.h"
#include "platform/windows/wide.h"
#include "platform/windows/win32_api.h"

namespace murmex::platform {
namespace {

// One contained call in progress on a thread; nested calls chain to the outer one.
struct ContainedCall {
  void* resume[5] = {};  // __builtin_setjmp's buffer
  ContainedCall* outer = nullptr;
  DWORD code = 0;
  void* address = nullptr;
  ULONG_PTR access = 0;
  ULONG_PTR target = 0;
  DWORD parameters = 0;
};

// Native TLS: the handler reads it while the system dispatches a fault, where
// the compiler's emulated thread-locals could allocate.
DWORD containment_slot() {
  static const DWORD slot = TlsAlloc();
  return slot;
}

ContainedCall* current_call() { return static_cast<ContainedCall*>(TlsGetValue(containment_slot())); }

bool is_containable_fault(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_STACK_CHECK: return true;
    default: return false;
  }
}

// Where the faulting thread resumes: out of the system's dispatch, as an
// ordinary call on the faulting stack.
[[noreturn]] void leave_contained_call() { __builtin_longjmp(current_call()->resume, 1); }

LONG CALLBACK contain_fault(EXCEPTION_POINTERS* info) {
  ContainedCall* call = current_call();
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  if (call == nullptr || !is_containable_fault(record->ExceptionCode)) return EXCEPTION_CONTINUE_SEARCH;
  call->code = record->ExceptionCode;
  call->address = record->ExceptionAddress;
  call->parameters = record->NumberParameters;
  if (record->NumberParameters >= 2) {
    call->access = record->ExceptionInformation[0];
    call->target = record->ExceptionInformation[1];
  }
  // Resume below the faulting frame, aligned as at a function's entry (the
  // return address slot makes rsp 8 off a 16-byte boundary).
  CONTEXT* context = info->ContextRecord;
  DWORD64 stack = (context->Rsp - 256) & ~static_cast<DWORD64>(15);
  context->Rsp = stack - 8;
  context->Rip = reinterpret_cast<DWORD64>(&leave_contained_call);
  return EXCEPTION_CONTINUE_EXECUTION;
}

void install_handler_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    containment_slot();
    AddVectoredExceptionHandler(1, &contain_fault);
  });
}

std::string_view fault_name(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "access violation";
    case EXCEPTION_IN_PAGE_ERROR: return "page read error";
    case EXCEPTION_DATATYPE_MISALIGNMENT: return "misaligned data access";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "array bounds exceeded";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer division by zero";
    case EXCEPTION_INT_OVERFLOW: return "integer overflow";
    default: return "floating-point fault";
  }
}

// The module holding `address` and the offset into it: "transcribe.dll+0x1a2b".
std::string code_location(void* address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &module)) {
    return fmt::format("0x{:x}", reinterpret_cast<std::uintptr_t>(address));
  }
  wchar_t name[MAX_PATH];
  const DWORD length = GetModuleFileNameW(module, name, MAX_PATH);
  std::wstring_view path(name, length);
  path = path.substr(path.find_last_of(L"\\/") + 1);
  return fmt::format("{}+0x{:x}", windows::from_wide(path),
                     reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(module));
}

std::string describe_fault(const ContainedCall& call) {
  std::string text(fault_name(call.code));
  if (call.code == EXCEPTION_ACCESS_VIOLATION && call.parameters >= 2) {
    const char* verb = call.access == 0 ? "reading" : call.access == 8 ? "executing" : "writing";
    text += fmt::format(" {} address 0x{:x}", verb, call.target);
  }
  text += fmt::format(" (exception 0x{:08x} at {})", call.code, code_location(call.address));
  return text;
}

// Kept out of line: __builtin_setjmp's frame must be the one the jump returns to.
__attribute__((noinline)) bool run_guarded(ContainedCall& call, void (*fn)(void*), void* context) {
  if (__builtin_setjmp(call.resume) != 0) return false;
  fn(context);
  return true;
}

}  // namespace

Status run_contained(void (*call)(void* context), void* context) noexcept {
  install_handler_once();
  ContainedCall contained;
  contained.outer = current_call();
  TlsSetValue(containment_slot(), &contained);
  bool returned = false;
  std::optional<std::string> thrown;
  try {
    returned = run_guarded(contained, call, context);
  } catch (...) {
    try {
      thrown = describe_current_exception();
    } catch (...) {
      thrown = "unknown crash";
    }
  }
  TlsSetValue(containment_slot(), contained.outer);
  if (thrown) return Error{std::move(*thrown)};
  if (returned) return {};
  try {
    return Error{describe_fault(contained)};
  } catch (...) {
    return Error{"unknown crash"};
  }
}

}  // namespace murmex::platform
