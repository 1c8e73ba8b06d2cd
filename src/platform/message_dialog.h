// The system's message and confirmation boxes, as pages ask for them
// ("Delete this model?").
#pragma once

#include <optional>
#include <string>

#include "common/result.h"

namespace murmex::platform {

enum class MessageKind { Info, Warning, Error };

struct MessageBox {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::Info;
  // The button texts; none: the system's own ("OK", "Cancel", "Yes", "No").
  std::optional<std::string> yes_label;
  std::optional<std::string> no_label;
};

class MessageDialog {
 public:
  virtual ~MessageDialog() = default;
  // Blocks until the user answers: true for the confirming button, false for
  // the other one or a dismissed box.
  virtual Result<bool> confirm(const MessageBox& box) = 0;
  // A box with one button; blocks until it is closed.
  virtual Status show(const MessageBox& box) = 0;
};

}  // namespace murmex::platform
