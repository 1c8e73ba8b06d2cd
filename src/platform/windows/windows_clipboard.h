// The Windows clipboard. Text is CF_UNICODETEXT, held in ClipboardContents
// as UTF-8 under kClipboardTextFormat; every other format that lives in
// memory (the standard ones by "#<number>", registered ones by their name)
// is copied byte for byte, and an enhanced metafile by its bits. What the
// system derives from another format (CF_TEXT from the Unicode text, a
// bitmap handle from a device-independent bitmap) and what only a handle of
// the owner's can hold (bitmaps, palettes, private formats) is left out: the
// system derives the former again from what is put back.
#pragma once

#include <memory>

#include "common/result.h"
#include "platform/clipboard.h"

namespace murmex::platform::windows {

class MessageWindow;

class WindowsClipboard final : public Clipboard {
 public:
  // Starts the thread of the window that owns what the program puts on the clipboard.
  static Result<std::shared_ptr<WindowsClipboard>> open();
  ~WindowsClipboard() override;

  Result<std::string> read_text() override;
  Status write_text(std::string_view text) override;
  Result<ClipboardContents> snapshot() override;
  Status restore(const ClipboardContents& contents) override;

 private:
  explicit WindowsClipboard(std::unique_ptr<MessageWindow> owner);
  std::unique_ptr<MessageWindow> owner_;
};

}  // namespace murmex::platform::windows
