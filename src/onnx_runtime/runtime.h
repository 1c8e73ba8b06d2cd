// ONNX Runtime is loaded on first use, not when the program starts: it is by
// far the largest library the program uses, and most runs (a model listing, a
// run of the speech library alone) never create a session. Everything that
// touches the ONNX Runtime API makes sure of it through `load_runtime` first.
#pragma once

#include <filesystem>
#include <optional>

#include <onnxruntime_cxx_api.h>

#include "common/result.h"
#include "platform/dynamic_library.h"

namespace murmex::onnx_runtime {

// Opens the runtime library at `path` and asks it for the API this program was
// built against. Fails, without calling anything in the library beyond its
// entry point, when the file cannot be loaded, is not ONNX Runtime or is older
// than that API.
struct OpenedRuntime {
  std::shared_ptr<platform::DynamicLibrary> library;
  const OrtApi* api = nullptr;
};
Result<OpenedRuntime> open_runtime(platform::DynamicLibraryLoader& loader, const std::filesystem::path& path);

// Loads ONNX Runtime from `find_runtime_library()` once per process and makes
// the C++ API usable. Safe to call from any thread and as often as needed: after
// the first success it only takes a lock and checks a flag. A failure is not
// remembered, so a later call tries again.
Status load_runtime();

// The runtime library the program was built against, in the build tree.
const std::filesystem::path& runtime_library_path();

// The runtime library the program uses: the one beside the executable, else
// in the program's resource folder (an installed or moved copy), else the one
// it was built against (a run from the build tree).
Result<std::filesystem::path> find_runtime_library();

// Appends the CPU execution provider to `options` (an entry point the library
// exports outside its API table). Requires a successful `load_runtime`.
void append_cpu_provider(Ort::SessionOptions& options, bool use_arena);

// Tests only: while one of these lives, `load_runtime` loads from `path`
// instead, as if the runtime had never been loaded, and a success there does
// not replace a runtime already in use.
class ScopedRuntimePathOverride {
 public:
  explicit ScopedRuntimePathOverride(std::filesystem::path path);
  ~ScopedRuntimePathOverride();
  ScopedRuntimePathOverride(const ScopedRuntimePathOverride&) = delete;
  ScopedRuntimePathOverride& operator=(const ScopedRuntimePathOverride&) = delete;
};

}  // namespace murmex::onnx_runtime
