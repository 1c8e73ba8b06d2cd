// The system clipboard: its text, and a copy of everything it holds so that
// the program can put back exactly what the user had after borrowing it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace murmex::platform {

// Everything the clipboard held at one moment: each format by the name the
// system gives it (a registered format name or "#<number>" on Windows, a MIME
// type with a GTK clipboard) with its bytes. No formats: the clipboard was empty.
struct ClipboardContents {
  struct Format {
    std::string name;
    std::string bytes;
    bool operator==(const Format&) const = default;
  };
  std::vector<Format> formats;
  bool operator==(const ClipboardContents&) const = default;
};

// The format name under which text is held in ClipboardContents (UTF-8).
inline constexpr std::string_view kClipboardTextFormat = "text/plain;charset=utf-8";

// Contents of just this text.
inline ClipboardContents clipboard_text(std::string_view text) {
  return ClipboardContents{{{std::string(kClipboardTextFormat), std::string(text)}}};
}

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Fails when the clipboard holds no text.
  virtual Result<std::string> read_text() = 0;
  virtual Status write_text(std::string_view text) = 0;
  // Everything it holds now. The owner of a format the system renders on
  // demand may be slow to answer; a back end waits for it within the system's
  // own limit and fails when it does not answer.
  virtual Result<ClipboardContents> snapshot() = 0;
  // Makes the clipboard hold exactly `contents` (empties it for no formats).
  virtual Status restore(const ClipboardContents& contents) = 0;
};

}  // namespace murmex::platform
