#include "engines/native/contained_call.h"

#include <fmt/core.h>

#include "common/log.h"
#include "common/unicode.h"
#include "engines/native/log_targets.h"

namespace murmex::engines::native::detail {

TranscribeCppError crashed_error(std::string_view context, std::string_view what) {
  return TranscribeCppError(TranscribeCppErrorKind::Crashed,
                            fmt::format("{}: {}", context, unicode::decode_utf8_lossy(what)));
}

void log_contained_crash(const TranscribeCppError& error) {
  LOG_ERROR(kBridgeLogTarget, "{}", error.display());
}

}  // namespace murmex::engines::native::detail
