#include "engines/native/transcribe_error.h"

#include <gtest/gtest.h>

#include "engines/testing/native_fixture.h"

namespace murmex::engines::native {
namespace {

using Kind = TranscribeCppErrorKind;

class StatusMapping : public testing::NativeTest {};

// Every status the library may answer, with the stand-in's own texts for the
// known ones and none for the rest, as the program displays it.
TEST_F(StatusMapping, EveryStatusHasItsKindAndDisplayText) {
  const struct {
    std::uint32_t status;
    Kind kind;
    const char* display;
  } cases[] = {
      {0, Kind::OtherStatus, "run: success (status 0)"},
      {1, Kind::InvalidArgument, "invalid argument: run: invalid argument (status 1)"},
      {2, Kind::NotImplemented, "not implemented by this model: run: not implemented by this model (status 2)"},
      {3, Kind::ModelFileNotFound, "model file not found: run: no such file (status 3)"},
      {4, Kind::ModelLoadFailed, "model load failed: run: the model could not be loaded (status 4)"},
      {5, Kind::ModelLoadFailed, "model load failed: run: unsupported model architecture (status 5)"},
      {6, Kind::ModelLoadFailed, "model load failed: run: corrupt model file (status 6)"},
      {7, Kind::OutOfMemory, "out of memory: run: out of memory (status 7)"},
      {8, Kind::BackendError, "backend error: run: no usable compute back end (status 8)"},
      {9, Kind::InvalidArgument, "invalid argument: run: invalid state for this call (status 9)"},
      {10, Kind::UnsupportedRequest, "unsupported request: run: unsupported language (status 10)"},
      {11, Kind::UnsupportedRequest, "unsupported request: run: unsupported task (status 11)"},
      {12, Kind::UnsupportedRequest, "unsupported request: run: unsupported stream geometry (status 12)"},
      {13, Kind::Aborted, "operation aborted: run: aborted (status 13)"},
      {14, Kind::AbiMismatch, "ABI struct-size mismatch: run: record layout does not match this library (status 14)"},
      {15, Kind::UnsupportedRequest, "unsupported request: run: unsupported extension (status 15)"},
      {16, Kind::UnsupportedRequest, "unsupported request: run: streaming is not supported by this model (status 16)"},
      {17, Kind::InputTooLong, "input too long: run: input too long (status 17)"},
      {18, Kind::Truncated, "output truncated before end-of-stream: run: output truncated (status 18)"},
      {19, Kind::OtherStatus, "run: status 19 (status 19)"},
      {21, Kind::OtherStatus, "run: status 21 (status 21)"},
      {4294967295u, Kind::OtherStatus, "run: status 4294967295 (status 4294967295)"},
  };
  for (const auto& c : cases) {
    const auto error = transcribe_cpp_status_error(*library(), c.status, "run");
    EXPECT_EQ(error.kind(), c.kind) << c.status;
    EXPECT_EQ(error.display(), c.display);
    EXPECT_EQ(error.partial_result(), nullptr);
  }
  EXPECT_EQ(transcribe_cpp_status_error(*library(), 21, std::nullopt).display(), "status 21 (status 21)");
  EXPECT_EQ(native_status_text(*library(), 3), "no such file");
  EXPECT_EQ(native_status_text(*library(), 40), "status 40");
}

TEST(TranscribeCppError, LibraryTextsAreMadePrintable) {
  EXPECT_EQ(status_error(3, "no such file", "load C:\\m.gguf").display(),
            "model file not found: load C:\\m.gguf: no such file (status 3)");
  EXPECT_EQ(status_error(8, "gpu \xff\xfe lost", "run").display(),
            "backend error: run: gpu \xEF\xBF\xBD\xEF\xBF\xBD lost (status 8)");
}

TEST(TranscribeCppError, OnlyAbortedAndTruncatedCarryAPartialResult) {
  for (Kind kind : {Kind::Aborted, Kind::Truncated, Kind::OtherStatus, Kind::Busy}) {
    TranscribeCppError error(kind, "m");
    TranscribeRunResult partial;
    partial.full_text = "so far";
    error.attach_partial_result(std::move(partial));
    const bool carries = kind == Kind::Aborted || kind == Kind::Truncated;
    ASSERT_EQ(error.partial_result() != nullptr, carries);
    if (carries) {
      EXPECT_EQ(error.partial_result()->full_text, "so far");
    }
  }
}

}  // namespace
}  // namespace murmex::engines::native
