// The one ONNX Runtime environment of the process, shared by the voice-activity
// model and the speech engines. ONNX Runtime's own log lines are routed into
// the program's log (target "onnxruntime") instead of standard error.
#pragma once

#include <onnxruntime_cxx_api.h>

namespace murmex::onnx_runtime {

// Created on first use and never destroyed: sessions held by static objects
// may still be released after main returns. The first call loads the runtime
// (onnx/runtime.h) and throws Ort::Exception when it cannot be loaded.
Ort::Env& env();

// The log target ONNX Runtime's messages are written under.
inline constexpr const char* kOrtLogTarget = "onnxruntime";

}  // namespace murmex::onnx_runtime
