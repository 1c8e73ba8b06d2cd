// The clipboard on X11: the CLIPBOARD selection. Reading asks the owner to
// convert to a target (waiting at most kOwnerLimit for its answer, and taking
// large answers in pieces, the INCR protocol); writing makes this program the
// owner, which then serves every request from a thread of its own until
// another program takes the selection. The text is UTF8_STRING (also served
// as STRING, TEXT and the text/plain types); other formats keep the target
// name their owner gave them.
//
// Not GTK's clipboard, although the desktop runs a GTK loop: GTK serves its
// selections only from the main thread's loop, and the program reads and
// restores the clipboard from worker threads that wait for the answer while
// the main thread may be waiting for them.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/clipboard.h"
#include "platform/linux/x11/connection_thread.h"

namespace murmex::platform::x11 {

// How long an owner may take to answer one request (the limit toolkits use).
inline constexpr auto kOwnerLimit = std::chrono::seconds(1);

class X11Clipboard final : public Clipboard {
 public:
  static Result<std::shared_ptr<X11Clipboard>> open(const std::string& display);
  ~X11Clipboard() override;
  X11Clipboard(const X11Clipboard&) = delete;
  X11Clipboard& operator=(const X11Clipboard&) = delete;

  Result<std::string> read_text() override;
  Status write_text(std::string_view text) override;
  // Formats the owner gives in pieces of other than 8 bits (lists of atoms
  // or numbers, which no clipboard data uses) are left out.
  Result<ClipboardContents> snapshot() override;
  Status restore(const ClipboardContents& contents) override;

  struct State;

 private:
  X11Clipboard(std::unique_ptr<State> state, std::unique_ptr<ConnectionThread> thread);
  std::unique_ptr<State> state_;
  std::unique_ptr<ConnectionThread> thread_;
};

}  // namespace murmex::platform::x11
