// Dictionary packs: plain-text lists of domain terms (the built-in medical
// pack, the user's own *.txt files and "custom.txt") that the grammar check
// must accept, merged into one installed dictionary set.
#pragma once

#include <atomic>
#include <functional>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "app_context/app_handle.h"
#include "common/result.h"
#include "platform/spell_dictionary.h"

namespace murmex::json {
struct RecordSpec;
struct EnumSpec;
}  // namespace murmex::json

namespace murmex::phrases {

inline constexpr std::uint64_t MAX_PACK_FILE_BYTES = 8'388'608;
inline constexpr std::size_t MAX_TERMS_PER_PACK = 500'000;
inline constexpr std::size_t MAX_PACK_FILES = 64;
inline constexpr std::size_t MAX_JARGON_TERMS = 1'000'000;
inline constexpr std::size_t MAX_CUSTOM_WORD_CHARS = 60;
inline constexpr const char* kCustomPackId = "custom";
inline constexpr const char* kMedicalPackId = "medical";
extern const char* const CUSTOM_WORDS_HEADER;

// The compiled-in medical pack text.
std::string_view medical_terms_text();

struct BuiltInSource {};
using PackSource = std::variant<BuiltInSource, std::filesystem::path>;

struct DictionaryPack {
  std::string id;
  std::string label;
  PackSource source;
};

struct DictionaryPackInfo {
  std::string id;
  std::string label;
  bool enabled = false;
  std::uint64_t term_count = 0;
  bool operator==(const DictionaryPackInfo&) const = default;
};

// One pack's words (repeats collapse).
using WordList = std::unordered_set<std::string>;

// The built-in dictionary first, then each pack's word list in discovery order.
class MergedDictionary {
 public:
  MergedDictionary(std::shared_ptr<const platform::SpellDictionary> builtin,
                   std::vector<std::shared_ptr<const WordList>> lists)
      : builtin_(std::move(builtin)), lists_(std::move(lists)) {}
  bool contains(std::string_view word) const;
  // The built-in dictionary's suggestions (pack lists are plain word sets).
  std::vector<std::string> suggest(std::string_view word) const;

 private:
  std::shared_ptr<const platform::SpellDictionary> builtin_;
  std::vector<std::shared_ptr<const WordList>> lists_;
};

struct DictionarySet {
  std::shared_ptr<const MergedDictionary> dictionary;
  std::shared_ptr<const std::unordered_set<std::string>> jargon;
  std::shared_ptr<const std::unordered_set<std::string>> custom_terms;
  std::uint64_t generation = 0;
};

// "dictionaries" in the application data directory; the relative path
// "dictionaries" when that directory cannot be resolved. Creates nothing.
std::filesystem::path ensure_dictionaries_dir(const AppHandle& app);

std::vector<DictionaryPack> load_dictionary_packs(const std::filesystem::path& folder, bool medical_feature);
std::optional<std::string> read_pack_file(const DictionaryPack& pack);
std::vector<std::string> parse_pack_terms(std::string_view text);
// The label named by the comment lines before the first term, if any.
std::optional<std::string> pack_header_label(std::string_view text);
std::string label_from_id(std::string_view id);

std::vector<DictionaryPackInfo> list_dictionary_packs(const std::filesystem::path& folder,
                                                      const std::vector<std::string>& enabled, bool medical_feature);

// Builds a set from the enabled packs and installs it; never fails. Builds run
// one at a time; `enabled` is read once the build may start, so the set left
// installed reflects the latest enabled list.
void build_dictionary_set(const std::filesystem::path& folder, const std::function<std::vector<std::string>()>& enabled,
                          bool medical_feature,
                          std::shared_ptr<const platform::SpellDictionary> builtin = platform::english_dictionary());
void build_dictionary_set(const std::filesystem::path& folder, const std::vector<std::string>& enabled,
                          bool medical_feature,
                          std::shared_ptr<const platform::SpellDictionary> builtin = platform::english_dictionary());

// The installed set (the default set, generation 0, before any build).
DictionarySet current_dictionary_set();

// custom.txt: its words, and whether it was read whole (a missing file is whole).
struct CustomWords {
  std::vector<std::string> words;
  bool complete = true;
};
CustomWords read_custom_words_file(const std::filesystem::path& folder);
Status write_custom_words_file(const std::filesystem::path& folder, const std::vector<std::string>& words);

// The operations behind the custom-word commands; both rebuild the set.
Result<std::vector<std::string>> add_custom_word(const AppHandle& app, const std::filesystem::path& folder,
                                                 std::string_view word, bool medical_feature,
                                                 std::shared_ptr<const platform::SpellDictionary> builtin =
                                                     platform::english_dictionary());
Result<std::vector<std::string>> remove_custom_word(const AppHandle& app, const std::filesystem::path& folder,
                                                    std::string_view word, bool medical_feature,
                                                    std::shared_ptr<const platform::SpellDictionary> builtin =
                                                        platform::english_dictionary());

const json::RecordSpec& json_fields(const DictionaryPackInfo*);

}  // namespace murmex::phrases
