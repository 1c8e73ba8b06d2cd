// Phrase packs: the document a publisher ships (".murmex.json", format tag
// "murmex.phrase-pack"), its strict reader and validator, and the error every
// pack-import step reports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"

namespace murmex::phrases {

inline constexpr std::size_t MAX_PACK_BYTES = 262144;
inline constexpr const char* kPackFormat = "murmex.phrase-pack";

enum class ImportErrorCode { BadLink, BadEncoding, TooLarge, HostNotAllowed, FetchFailed, BadPack };

const char* import_error_code_name(ImportErrorCode code);

struct ImportError {
  ImportErrorCode code;
  std::string detail;

  // "import:{code}|{detail}", or "import:{code}" without a detail.
  std::string text() const;
  bool operator==(const ImportError&) const = default;
};

// A value or the import error that stopped it; callers report the code.
template <typename T>
using ImportResult = Expected<T, ImportError>;

struct ValidatedPhrase {
  std::string id;
  std::uint64_t revision = 1;
  std::string key;
  std::vector<std::string> aliases;
  std::string expansion;  // line breaks normalised to LF
  std::string license;
  std::string contributor;
};

struct ValidatedPack {
  std::string id;
  std::string version;
  std::vector<ValidatedPhrase> phrases;
};

// The whole validation: size, strict reading, then every rule in order; the
// first failure rejects the pack.
ImportResult<ValidatedPack> validate_phrase_pack(std::string_view document);

// One text field: normalises line breaks of multi-line text, refuses
// disallowed characters, then bounds the length in characters.
ImportResult<std::string> check_pack_text(std::string_view label, std::string_view text, bool multiline,
                                          std::size_t min, std::size_t max);
bool is_dotted_version(std::string_view text);
bool is_valid_phrase_key(std::string_view text);
ImportResult<void> check_rfc3339(std::string_view label, std::string_view text);
ImportError bad_pack_error(std::string detail);

}  // namespace murmex::phrases
