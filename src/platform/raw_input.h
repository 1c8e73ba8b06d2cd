// Raw keyboard and mouse input of the whole desktop, delivered to one thread
// of the program whatever window is in front (Windows raw input with the
// input-sink flag on a message-only window; on Linux XInput2 raw events can
// serve it). It only watches: nothing is swallowed. Synthetic input, the
// program's own included, arrives too, marked as injected.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "common/result.h"

namespace murmex::platform {

struct RawKeyInput {
  std::uint16_t virtual_key = 0;  // Windows virtual-key numbering
  std::uint16_t scan_code = 0;
  bool release = false;
  bool injected = false;  // no device behind it
  bool operator==(const RawKeyInput&) const = default;
};

struct RawMouseInput {
  bool button_down = false;  // any of the five buttons went down
  bool operator==(const RawMouseInput&) const = default;
};

using RawInput = std::variant<RawKeyInput, RawMouseInput>;

// Down and toggle state per virtual key, in the layout the system's key
// translation expects: bit 7 down, bit 0 toggled.
using KeyStateTable = std::array<std::uint8_t, 256>;

// The receiving end, bound to the thread that opened it; destroyed there.
class RawInputSession {
 public:
  virtual ~RawInputSession() = default;
  virtual Status register_mouse() = 0;
  virtual Status register_keyboard() = 0;
  // The id another thread passes to RawInputSource::post_quit.
  virtual std::uint32_t thread_id() const = 0;
  // The next input, waiting as long as needed; nothing once a quit was posted.
  virtual std::optional<RawInput> next() = 0;
};

class RawInputSource {
 public:
  virtual ~RawInputSource() = default;
  virtual Result<std::unique_ptr<RawInputSession>> open_raw_session() = 0;
  // From any thread: ends the loop of the session on thread `thread_id`.
  virtual Status post_quit(std::uint32_t thread_id) = 0;
  // The character a key press types with the keyboard layout of the window in
  // front and the given key states; none for dead keys, keys that type
  // nothing and keys that type more than one unit.
  virtual std::optional<char16_t> key_to_text(std::uint16_t virtual_key, std::uint16_t scan_code,
                                              const KeyStateTable& key_state) = 0;
  // Whether the key is physically down now (the asynchronous key state).
  virtual bool key_down(std::uint16_t virtual_key) const = 0;
};

}  // namespace murmex::platform
