#include "engines/native/transcribe_error.h"

#include <fmt/core.h>

#include "engines/native/native_text.h"
#include "engines/native/transcribe_library.h"

namespace murmex::engines::native {
namespace {

std::string_view display_template(TranscribeCppErrorKind kind) {
  switch (kind) {
    case TranscribeCppErrorKind::InvalidArgument: return "invalid argument: {}";
    case TranscribeCppErrorKind::NotImplemented: return "not implemented by this model: {}";
    case TranscribeCppErrorKind::ModelFileNotFound: return "model file not found: {}";
    case TranscribeCppErrorKind::ModelLoadFailed: return "model load failed: {}";
    case TranscribeCppErrorKind::OutOfMemory: return "out of memory: {}";
    case TranscribeCppErrorKind::BackendError: return "backend error: {}";
    case TranscribeCppErrorKind::UnsupportedRequest: return "unsupported request: {}";
    case TranscribeCppErrorKind::AbiMismatch: return "ABI struct-size mismatch: {}";
    case TranscribeCppErrorKind::InputTooLong: return "input too long: {}";
    case TranscribeCppErrorKind::Aborted: return "operation aborted: {}";
    case TranscribeCppErrorKind::Truncated: return "output truncated before end-of-stream: {}";
    case TranscribeCppErrorKind::VersionMismatch: return "native library version mismatch: {}";
    case TranscribeCppErrorKind::InteriorNul: return "string contains an interior NUL byte: {}";
    case TranscribeCppErrorKind::Busy: return "model busy: {}";
    case TranscribeCppErrorKind::OtherStatus: return "{}";
    case TranscribeCppErrorKind::Crashed: return "native library crashed: {}";
  }
  return "{}";
}

}  // namespace

TranscribeCppError::TranscribeCppError(TranscribeCppErrorKind kind, std::string message)
    : kind_(kind), message_(std::move(message)) {}
TranscribeCppError::TranscribeCppError(TranscribeCppError&&) noexcept = default;
TranscribeCppError& TranscribeCppError::operator=(TranscribeCppError&&) noexcept = default;
TranscribeCppError::~TranscribeCppError() = default;

std::string TranscribeCppError::display() const {
  return fmt::format(fmt::runtime(display_template(kind_)), message_);
}

void TranscribeCppError::attach_partial_result(TranscribeRunResult result) {
  if (kind_ != TranscribeCppErrorKind::Aborted && kind_ != TranscribeCppErrorKind::Truncated) return;
  partial_ = std::make_unique<TranscribeRunResult>(std::move(result));
}

TranscribeCppErrorKind kind_for_status(std::uint32_t status) {
  switch (status) {
    case 1: case 9: return TranscribeCppErrorKind::InvalidArgument;
    case 2: return TranscribeCppErrorKind::NotImplemented;
    case 3: return TranscribeCppErrorKind::ModelFileNotFound;
    case 4: case 5: case 6: return TranscribeCppErrorKind::ModelLoadFailed;
    case 7: return TranscribeCppErrorKind::OutOfMemory;
    case 8: return TranscribeCppErrorKind::BackendError;
    case 10: case 11: case 12: case 15: case 16: return TranscribeCppErrorKind::UnsupportedRequest;
    case 13: return TranscribeCppErrorKind::Aborted;
    case 14: return TranscribeCppErrorKind::AbiMismatch;
    case 17: return TranscribeCppErrorKind::InputTooLong;
    case 18: return TranscribeCppErrorKind::Truncated;
    default: return TranscribeCppErrorKind::OtherStatus;
  }
}

TranscribeCppError status_error(std::uint32_t status, const char* library_text,
                                std::optional<std::string_view> context) {
  const std::string text = library_text != nullptr ? native_text(library_text) : fmt::format("status {}", status);
  std::string message = context ? fmt::format("{}: {} (status {})", *context, text, status)
                                 : fmt::format("{} (status {})", text, status);
  return TranscribeCppError(kind_for_status(status), std::move(message));
}

std::string native_status_text(const TranscribeLibrary& library, std::uint32_t status) {
  const char* text = library.api().transcribe_status_string(static_cast<transcribe_status>(status));
  return text != nullptr ? native_text(text) : fmt::format("status {}", status);
}

TranscribeCppError transcribe_cpp_status_error(const TranscribeLibrary& library, std::uint32_t status,
                                               std::optional<std::string_view> context) {
  return status_error(status, library.api().transcribe_status_string(static_cast<transcribe_status>(status)),
                      context);
}

}  // namespace murmex::engines::native
