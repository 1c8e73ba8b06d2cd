// The system's message and confirmation boxes on GTK. A box is shown on the
// main thread and answered through its "response" signal while the caller's
// thread waits, so the main loop goes on serving the windows meanwhile. The
// waiting caller must not be the main thread itself: that call is refused,
// as its answer could never come.
#pragma once

#include <memory>

#include "platform/linux/desktop/main_thread.h"
#include "platform/message_dialog.h"

namespace murmex::platform::linux_desktop {

class GtkMessageBoxes final : public MessageDialog {
 public:
  explicit GtkMessageBoxes(std::shared_ptr<MainThread> main) : main_(std::move(main)) {}

  // Buttons "Cancel" and "OK" unless the box names its own.
  Result<bool> confirm(const MessageBox& box) override;
  Status show(const MessageBox& box) override;

 private:
  // The box with one button or two; whether the confirming one was pressed.
  Result<bool> answer(const MessageBox& box, bool two_buttons);

  std::shared_ptr<MainThread> main_;
};

}  // namespace murmex::platform::linux_desktop
