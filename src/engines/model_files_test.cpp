#include "engines/model_files.h"

#include <fstream>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/json_conformance.h"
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

// What a library will open by path is checked first, without ever blocking
// on it: a pipe with no writer would otherwise hold the load for good.
TEST(ModelFiles, ModelFilesMustBeRegularFiles) {
  test_support::ScratchDir dir("model_files");
  std::ofstream(dir / "model.onnx", std::ios::binary) << "graph";
  struct Case {
    std::filesystem::path path;
    std::uint64_t max_bytes;
    std::optional<EngineError::Kind> error;
  };
  std::vector<Case> cases = {
      {dir / "model.onnx", kMaxModelFileBytes, std::nullopt},
      {dir / "model.onnx", 4, EngineError::Kind::Config},
      {dir.path(), kMaxModelFileBytes, EngineError::Kind::Io},
      {dir / "absent.onnx", kMaxModelFileBytes, EngineError::Kind::ModelNotFound},
  };
#ifndef _WIN32  // Windows keeps no FIFOs in its file system
  ASSERT_TRUE(test_support::make_fifo(dir / "pipe.onnx"));
  cases.push_back({dir / "pipe.onnx", kMaxModelFileBytes, EngineError::Kind::Io});
#endif
  for (const auto& c : cases) {
    auto checked = check_model_file(c.path, c.max_bytes);
    if (!c.error) {
      EXPECT_TRUE(checked.ok()) << c.path;
    } else {
      ASSERT_FALSE(checked.ok()) << c.path;
      EXPECT_EQ(checked.error().kind(), *c.error) << c.path;
    }
  }
}

// A model's JSON files are outside JSON: the shared case list, with the one
// allowance these files have, a byte-order mark ahead of the value.
TEST(ModelFiles, JsonTextIsReadWhereValidOnly) {
  auto pass_over = [](json::Source& source) { return source.skip(); };
  for (const auto& c : test_support::json_conformance_cases()) {
    SCOPED_TRACE(c.what);
    auto read = read_model_json(c.text, pass_over);
    EXPECT_EQ(read.ok(), c.valid || c.valid_after_mark) << (read.ok() ? std::string("accepted") : read.error().message());
    if (!read.ok()) {
      EXPECT_EQ(read.error().kind(), EngineError::Kind::Config);
    }
  }
}

}  // namespace
}  // namespace murmex::engines
