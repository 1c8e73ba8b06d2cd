// The system clipboard's text.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace murmex::platform {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Fails when the clipboard holds no text.
  virtual Result<std::string> read_text() = 0;
  virtual Status write_text(std::string_view text) = 0;
};

}  // namespace murmex::platform
