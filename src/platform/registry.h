// Read-only access to the Windows registry (the system's settings store). Other
// systems have no registry; there every key reads as missing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace murmex::platform {

enum class RegistryRoot { CurrentUser, LocalMachine };

// One stored value. Texts are converted to UTF-8 (invalid UTF-16 is replaced,
// not refused); other kinds keep their data.
struct RegistryValue {
  enum class Kind { Text, ExpandableText, TextList, Dword, Qword, Binary, Other };

  Kind kind = Kind::Other;
  std::string text;                    // Text, ExpandableText
  std::vector<std::string> text_list;  // TextList
  std::uint64_t number = 0;            // Dword, Qword
  std::vector<std::uint8_t> bytes;     // Binary, Other

  static RegistryValue make_text(std::string value) {
    RegistryValue v;
    v.kind = Kind::Text;
    v.text = std::move(value);
    return v;
  }
  // Text or expandable text: the kinds a reader of a text value accepts.
  bool is_text() const { return kind == Kind::Text || kind == Kind::ExpandableText; }
};

class Registry {
 public:
  virtual ~Registry() = default;
  // Opens `subkey` (backslash-separated) under `root` for reading, reads the
  // value `value_name` and closes the key again. Nothing when the key or the
  // value does not exist; an error for any other failure (access denied).
  virtual Result<std::optional<RegistryValue>> read_value(RegistryRoot root, std::string_view subkey,
                                                          std::string_view value_name) const = 0;
};

}  // namespace murmex::platform
