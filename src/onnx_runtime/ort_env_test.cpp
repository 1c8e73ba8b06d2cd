// ONNX Runtime's own log lines reach the program's log, and none of them is
// written to standard error behind its back.
#include "onnx_runtime/ort_env.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "common/testing/log_capture.h"

namespace murmex::onnx_runtime {
namespace {

// Just enough protocol-buffer writing for a one-node model.
void put_varint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}
void put_int(std::string& out, int field, std::uint64_t v) {
  put_varint(out, static_cast<std::uint64_t>(field) << 3);
  put_varint(out, v);
}
void put_bytes(std::string& out, int field, const std::string& bytes) {
  put_varint(out, (static_cast<std::uint64_t>(field) << 3) | 2);
  put_varint(out, bytes.size());
  out += bytes;
}

// A float tensor of shape [1] named `name`.
std::string value_info(const char* name) {
  std::string dim, shape, tensor, type, info;
  put_int(dim, 1, 1);
  put_bytes(shape, 1, dim);
  put_int(tensor, 1, 1);
  put_bytes(tensor, 2, shape);
  put_bytes(type, 1, tensor);
  put_bytes(info, 1, name);
  put_bytes(info, 2, type);
  return info;
}

// y = Identity(x), plus an initializer no node uses: ONNX Runtime warns that
// it removes it when the session is created.
std::string model_with_unused_initializer() {
  std::string node, initializer, graph, opset, model;
  put_bytes(node, 1, "x");
  put_bytes(node, 2, "y");
  put_bytes(node, 4, "Identity");
  put_int(initializer, 1, 1);  // dims
  put_int(initializer, 2, 1);  // float
  put_bytes(initializer, 8, "unused");
  put_bytes(initializer, 9, std::string(4, '\0'));
  put_bytes(graph, 1, node);
  put_bytes(graph, 2, "g");
  put_bytes(graph, 5, initializer);
  put_bytes(graph, 11, value_info("x"));
  put_bytes(graph, 12, value_info("y"));
  put_int(opset, 2, 13);
  put_int(model, 1, 7);  // IR version
  put_bytes(model, 8, opset);
  put_bytes(model, 7, graph);
  return model;
}

TEST(OrtEnv, RuntimeWarningsGoToTheLogNotToStandardError) {
  log::ScopedCapture logs;
  const std::string model = model_with_unused_initializer();
  testing::internal::CaptureStderr();
  {
    Ort::Env& environment = env();  // loads the runtime, which SessionOptions needs
    Ort::SessionOptions options;
    Ort::Session session(environment, model.data(), model.size(), options);
  }
  const std::string written = testing::internal::GetCapturedStderr();
  EXPECT_EQ(written, "");

  bool found = false;
  for (const auto& record : logs->records()) {
    if (record.target != kOrtLogTarget) continue;
    EXPECT_EQ(record.level, log::Level::Warn) << record.message;
    found = found || record.message.find("Removing initializer 'unused'") != std::string::npos;
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace murmex::onnx_runtime
