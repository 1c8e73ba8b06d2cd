#include "engines/engine_error.h"

#include <gtest/gtest.h>

namespace murmex::engines {
namespace {

TEST(EngineError, DisplayTextsPerVariant) {
  struct Case {
    EngineError error;
    EngineError::Kind kind;
    std::string shown;
  };
  const Case cases[] = {
      {EngineError::model_not_found("/m/model.onnx"), EngineError::Kind::ModelNotFound,
       "model not found: /m/model.onnx"},
      {EngineError::inference("bad run"), EngineError::Kind::Inference, "inference error: bad run"},
      {EngineError::audio("too short"), EngineError::Kind::Audio, "audio error: too short"},
      {EngineError::config("Missing required metadata key: vocab_size"), EngineError::Kind::Config,
       "config error: Missing required metadata key: vocab_size"},
      {EngineError::config("Unknown language: {}", "xx"), EngineError::Kind::Config,
       "config error: Unknown language: xx"},
      {EngineError::io("No such file or directory"), EngineError::Kind::Io, "No such file or directory"},
      {EngineError::other("something else"), EngineError::Kind::Other, "something else"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(engine_error_message(c.error), c.shown);
  }
}

}  // namespace
}  // namespace murmex::engines
