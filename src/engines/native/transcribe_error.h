// TranscribeCppError: the one error type of every call into the imported
// speech library, with the mapping from the library's status codes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.h"
#include "engines/native/run_result.h"

namespace murmex::engines::native {

class TranscribeLibrary;

// In the order of their discriminants.
enum class TranscribeCppErrorKind : std::uint8_t {
  InvalidArgument = 0,
  NotImplemented = 1,
  ModelFileNotFound = 2,
  ModelLoadFailed = 3,
  OutOfMemory = 4,
  BackendError = 5,
  UnsupportedRequest = 6,
  AbiMismatch = 7,
  InputTooLong = 8,
  Aborted = 9,
  Truncated = 10,
  VersionMismatch = 11,
  InteriorNul = 12,
  Busy = 13,
  OtherStatus = 14,
  // A failure that unwound out of the library instead of returning a status
  // (an exception or an assertion turned into one). The model's state is then
  // unknown, so callers unload it rather than go on using it.
  Crashed = 15,
};

class TranscribeCppError {
 public:
  TranscribeCppError(TranscribeCppErrorKind kind, std::string message);
  TranscribeCppError(TranscribeCppError&&) noexcept;
  TranscribeCppError& operator=(TranscribeCppError&&) noexcept;
  ~TranscribeCppError();

  TranscribeCppErrorKind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  // The kind's template with the message in place, e.g. "model busy: {}".
  std::string display() const;

  // What an aborted or truncated run had produced; absent otherwise.
  const TranscribeRunResult* partial_result() const { return partial_.get(); }
  // Attaches a partial result; only `Aborted` and `Truncated` carry one.
  void attach_partial_result(TranscribeRunResult result);

 private:
  TranscribeCppErrorKind kind_;
  std::string message_;
  std::unique_ptr<TranscribeRunResult> partial_;
};

template <typename T>
using NativeResult = Expected<T, TranscribeCppError>;
using NativeStatus = Expected<void, TranscribeCppError>;

// The kind a library status maps to (a status of 0 or above 18 maps to `OtherStatus`).
TranscribeCppErrorKind kind_for_status(std::uint32_t status);

// The error of a failed call given the library's text for the status (nullptr
// when it has none): "{context}: {text} (status {status})".
TranscribeCppError status_error(std::uint32_t status, const char* library_text,
                                std::optional<std::string_view> context);

// The library's text for a status, or "status {}" when it has none.
std::string native_status_text(const TranscribeLibrary& library, std::uint32_t status);
TranscribeCppError transcribe_cpp_status_error(const TranscribeLibrary& library, std::uint32_t status,
                                               std::optional<std::string_view> context);

}  // namespace murmex::engines::native
