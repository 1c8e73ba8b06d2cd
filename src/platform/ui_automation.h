// The accessibility tree's view of the focused control's text: its document,
// selection and caret as text ranges that can be read, searched, narrowed and
// selected. On Windows this is UI Automation's text pattern; on Linux AT-SPI's
// Text interface can serve it. Calls reach into another process and may block
// for as long as that application hangs, so callers keep them on one worker
// thread of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"
#include "common/result.h"

namespace murmex::platform {

// The status code of a failed call (an HRESULT on Windows).
using UiaStatus = std::uint32_t;
struct UiaDone {};
template <typename T>
using UiaCall = Expected<T, UiaStatus>;

enum class RangeEndpoint { Start, End };

class UiaTextRange {
 public:
  virtual ~UiaTextRange() = default;
  // Moves this range's `endpoint` to the `other_endpoint` of `other`.
  virtual UiaCall<UiaDone> move_endpoint_by_range(RangeEndpoint endpoint, const UiaTextRange& other,
                                                  RangeEndpoint other_endpoint) = 0;
  // At most `max_length` UTF-16 units of the range's text.
  virtual UiaCall<std::u16string> get_text(std::int32_t max_length) = 0;
  // The first (or, backward, the last) occurrence of `needle` inside the
  // range; null when there is none.
  virtual UiaCall<std::unique_ptr<UiaTextRange>> find_text(std::u16string_view needle, bool backward,
                                                           bool ignore_case) = 0;
  // Makes this range the control's selection.
  virtual UiaCall<UiaDone> select() = 0;
};

class UiaTextPattern {
 public:
  virtual ~UiaTextPattern() = default;
  // The selected ranges; a bare caret may show as one empty range or as none.
  virtual UiaCall<std::vector<std::unique_ptr<UiaTextRange>>> selection() = 0;
  // Null when the control gives none.
  virtual UiaCall<std::unique_ptr<UiaTextRange>> document_range() = 0;
};

// The newer text pattern; only some controls offer it.
class UiaTextPattern2 {
 public:
  virtual ~UiaTextPattern2() = default;
  // The caret as an empty range; null when the control gives none.
  virtual UiaCall<std::unique_ptr<UiaTextRange>> caret_range() = 0;
};

class UiaElement {
 public:
  virtual ~UiaElement() = default;
  // Null when the element does not offer that pattern.
  virtual UiaCall<std::unique_ptr<UiaTextPattern>> text_pattern() = 0;
  virtual UiaCall<std::unique_ptr<UiaTextPattern2>> text_pattern2() = 0;
};

// One thread's connection to the accessibility tree. Made, used and destroyed
// on that thread, as are all the objects it hands out.
class UiaSession {
 public:
  virtual ~UiaSession() = default;
  // The element with the keyboard focus; null when the call gives none.
  virtual UiaCall<std::unique_ptr<UiaElement>> focused_element() = 0;
};

class UiAutomation {
 public:
  virtual ~UiAutomation() = default;
  // Fails when the accessibility tree cannot be reached from this process.
  // `call_timeout_ms` bounds each cross-process call where the system allows it.
  virtual Result<std::unique_ptr<UiaSession>> open_session(std::uint32_t call_timeout_ms) = 0;
};

}  // namespace murmex::platform
