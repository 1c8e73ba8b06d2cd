// The system's message and confirmation boxes, as pages ask for them
// ("Delete this model?").
#pragma once

#include <optional>
#include <string>

#include "common/result.h"

// windows.h makes "MessageBox" a macro for the system's function (the
// program calls it by its wide name): left defined, it would rename the
// record below in the files that include the system's header first, and
// the back end's functions would not link with their callers.
#ifdef MessageBox
#undef MessageBox
#endif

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
