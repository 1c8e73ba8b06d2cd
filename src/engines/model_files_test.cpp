#include "engines/model_files.h"

#include <fstream>

#include <gtest/gtest.h>

#include "common/testing/test_files.h"

namespace murmex::engines {
namespace {

TEST(ModelFiles, ReadsBoundedRegularFilesOnly) {
  test_support::ScratchDir dir("model_files");
  std::ofstream(dir / "vocab.txt", std::ios::binary) << "a 0\nb 1\n";
  auto read = read_model_text(dir / "vocab.txt");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, "a 0\nb 1\n");

  auto too_large = read_model_file(dir / "vocab.txt", 4);
  ASSERT_FALSE(too_large.ok());
  EXPECT_EQ(too_large.error().kind(), EngineError::Kind::Config);

  for (const auto& path : {dir / "absent.txt", dir.path()}) {
    auto failed = read_model_file(path);
    ASSERT_FALSE(failed.ok()) << path;
    EXPECT_EQ(failed.error().kind(), EngineError::Kind::Io) << path;
  }

  auto missing = require_files({dir / "vocab.txt", dir / "model.onnx", dir / "other.onnx"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "model not found: " + (dir / "model.onnx").string());
  EXPECT_TRUE(require_files({dir / "vocab.txt", dir.path()}).ok());
}

}  // namespace
}  // namespace murmex::engines
