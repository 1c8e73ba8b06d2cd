#include "onnx_runtime/runtime.h"

#include <atomic>
#include <mutex>

#include "common/log.h"
#include "common/utf8_path.h"

namespace murmex::onnx_runtime {
namespace {

constexpr const char* kRuntimeLogTarget = "murmex_onnx::runtime";

using GetApiBaseFn = const OrtApiBase*(ORT_API_CALL*)();
using AppendCpuFn = OrtStatus*(ORT_API_CALL*)(OrtSessionOptions*, int);

struct RuntimeState {
  std::mutex mutex;
  // Set once, under the mutex, and never cleared: the library stays loaded for
  // the life of the process (sessions held by static objects outlive main).
  std::atomic<bool> loaded{false};
  OpenedRuntime runtime;
  AppendCpuFn append_cpu = nullptr;
  std::optional<std::filesystem::path> override_path;
};

RuntimeState& state() {
  static RuntimeState* instance = new RuntimeState();
  return *instance;
}

AppendCpuFn find_append_cpu(const platform::DynamicLibrary& library) {
  return reinterpret_cast<AppendCpuFn>(library.find_symbol("OrtSessionOptionsAppendExecutionProvider_CPU"));
}

}  // namespace

Result<OpenedRuntime> open_runtime(platform::DynamicLibraryLoader& loader, const std::filesystem::path& path) {
  auto library = loader.open(path);
  if (!library) return make_error("ONNX Runtime could not be loaded: {}", library.error());
  auto get_api_base = reinterpret_cast<GetApiBaseFn>((*library)->find_symbol("OrtGetApiBase"));
  if (get_api_base == nullptr || find_append_cpu(**library) == nullptr) {
    return make_error("ONNX Runtime could not be loaded: {} is not an ONNX Runtime library", utf8_path(path));
  }
  const OrtApiBase* base = get_api_base();
  const OrtApi* api = base != nullptr ? base->GetApi(ORT_API_VERSION) : nullptr;
  if (api == nullptr) {
    const char* version = base != nullptr && base->GetVersionString != nullptr ? base->GetVersionString() : nullptr;
    return make_error("ONNX Runtime could not be loaded: {} (version {}) does not provide API version {}",
                      utf8_path(path), version != nullptr ? version : "unknown", ORT_API_VERSION);
  }
  return OpenedRuntime{std::move(library).value(), api};
}

const std::filesystem::path& runtime_library_path() {
  static const std::filesystem::path path(MURMEX_ONNXRUNTIME_LIBRARY);
  return path;
}

Result<std::filesystem::path> find_runtime_library() {
  auto found = platform::find_program_library(platform::shared_library_file_name("onnxruntime"),
                                              platform::program_library_folders(), runtime_library_path());
  if (!found) return make_error("ONNX Runtime could not be loaded: {}", found.error());
  return found;
}

Status load_runtime() {
  RuntimeState& s = state();
  std::lock_guard lock(s.mutex);
  const bool overridden = s.override_path.has_value();
  if (s.loaded.load(std::memory_order_relaxed) && !overridden) return {};
  std::filesystem::path path;
  if (overridden) {
    path = *s.override_path;
  } else {
    auto found = find_runtime_library();
    if (!found) return std::move(found).take_error();
    path = std::move(found).value();
  }
  auto opened = open_runtime(*platform::system_library_loader(), path);
  if (!opened) return std::move(opened).take_error();
  if (!s.loaded.load(std::memory_order_relaxed)) {
    s.runtime = std::move(opened).value();
    s.append_cpu = find_append_cpu(*s.runtime.library);
    Ort::InitApi(s.runtime.api);
    s.loaded.store(true, std::memory_order_release);
    LOG_DEBUG(kRuntimeLogTarget, "ONNX Runtime loaded from {}", utf8_path(path));
  }
  return {};
}

void append_cpu_provider(Ort::SessionOptions& options, bool use_arena) {
  RuntimeState& s = state();
  if (!s.loaded.load(std::memory_order_acquire)) {
    throw Ort::Exception("ONNX Runtime is not loaded", ORT_FAIL);
  }
  Ort::ThrowOnError(s.append_cpu(options, use_arena ? 1 : 0));
}

ScopedRuntimePathOverride::ScopedRuntimePathOverride(std::filesystem::path path) {
  RuntimeState& s = state();
  std::lock_guard lock(s.mutex);
  s.override_path = std::move(path);
}

ScopedRuntimePathOverride::~ScopedRuntimePathOverride() {
  RuntimeState& s = state();
  std::lock_guard lock(s.mutex);
  s.override_path.reset();
}

}  // namespace murmex::onnx_runtime
