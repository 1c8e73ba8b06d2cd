#include "onnx_runtime/ort_env.h"

#include "common/log.h"
#include "onnx_runtime/runtime.h"

namespace murmex::onnx_runtime {
namespace {

log::Level level_of(OrtLoggingLevel severity) {
  switch (severity) {
    case ORT_LOGGING_LEVEL_VERBOSE: return log::Level::Trace;
    case ORT_LOGGING_LEVEL_INFO: return log::Level::Debug;
    case ORT_LOGGING_LEVEL_WARNING: return log::Level::Warn;
    case ORT_LOGGING_LEVEL_ERROR:
    case ORT_LOGGING_LEVEL_FATAL: return log::Level::Error;
  }
  return log::Level::Warn;
}

// Called from inside the runtime's C code: nothing may be thrown through it
// (a formatting or allocation failure loses the line instead).
void forward(void*, OrtLoggingLevel severity, const char* category, const char*, const char* code_location,
             const char* message) noexcept {
  try {
    const log::Level level = level_of(severity);
    if (!log::enabled(level, kOrtLogTarget)) return;
    log::emit(level, kOrtLogTarget, code_location, 0,
              fmt::format("[{}] {}", category ? category : "", message ? message : ""));
  } catch (...) {
  }
}
static_assert(noexcept(forward(nullptr, ORT_LOGGING_LEVEL_WARNING, nullptr, nullptr, nullptr, nullptr)));

}  // namespace

Ort::Env& env() {
  // Reached before any session exists: loads the runtime on the first call.
  if (Status loaded = load_runtime(); !loaded) throw Ort::Exception(std::string(loaded.error()), ORT_FAIL);
  // Warnings and above: ONNX Runtime's informational output is verbose and of
  // no use to someone reading the program's log.
  static Ort::Env* instance = new Ort::Env(ORT_LOGGING_LEVEL_WARNING, "murmex", forward, nullptr);
  return *instance;
}

}  // namespace murmex::onnx_runtime
