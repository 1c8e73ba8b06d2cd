#include "phrases/dictionary_packs.h"

#include <algorithm>
#include <mutex>

#include "common/ascii.h"
#include "common/json_record.h"
#include "common/log.h"
#include "common/unicode.h"
#include "common/utf8_path.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "settings/portable.h"
#include "settings/settings_service.h"

namespace murmex::phrases {
namespace fs = std::filesystem;

const char* const CUSTOM_WORDS_HEADER =
    "# label: My Words\n"
    "# Murmex custom dictionary \xE2\x80\x94 one accepted word per line. Edit here or from Settings \xE2\x86\x92 "
    "Dictionaries. Blank lines and lines starting with # are ignored.\n";

namespace {

constexpr const char* kDictionaryPacksLogTarget = "murmex_app_lib::murmex::dictionary_packs";
constexpr const char* kCustomFileName = "custom.txt";

// Calls `line` with each trimmed line of a pack text until it returns false.
template <typename F>
void for_each_line(std::string_view text, F line) {
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    std::string_view raw = text.substr(start, last ? std::string_view::npos : end - start);
    if (!last && !raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    if (!line(unicode::trim(raw))) return;
    if (last) return;
    start = end + 1;
  }
}

struct ParsedTerms {
  std::vector<std::string> terms;
  bool truncated = false;  // a term line came after the cap
};

ParsedTerms parse_terms(std::string_view text) {
  ParsedTerms parsed;
  bool capped = false;
  for_each_line(text, [&](std::string_view line) {
    if (line.empty() || line.front() == '#') return true;
    if (capped) {
      parsed.truncated = true;
      return false;
    }
    parsed.terms.emplace_back(line);
    if (parsed.terms.size() == MAX_TERMS_PER_PACK) {
      LOG_WARN(kDictionaryPacksLogTarget, "dictionary_packs: term cap ({}) reached; truncating pack", MAX_TERMS_PER_PACK);
      capped = true;
    }
    return true;
  });
  return parsed;
}

std::string decode_file_text(std::string bytes) {
  std::string text = unicode::decode_utf8_lossy(bytes);
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  return text;
}


std::mutex& slot_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::optional<DictionarySet>& slot() {
  static std::optional<DictionarySet> set;
  return set;
}
std::mutex& build_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::atomic<std::uint64_t> g_next_generation{1};

const std::shared_ptr<const std::unordered_set<std::string>>& empty_set() {
  static const auto set = std::make_shared<const std::unordered_set<std::string>>();
  return set;
}

}  // namespace

bool MergedDictionary::contains(std::string_view word) const {
  if (builtin_ && builtin_->contains(word)) return true;
  const std::string key(word);
  return std::any_of(lists_.begin(), lists_.end(), [&](const auto& list) { return list->count(key) > 0; });
}

std::vector<std::string> MergedDictionary::suggest(std::string_view word) const {
  return builtin_ ? builtin_->suggest(word) : std::vector<std::string>{};
}

std::string label_from_id(std::string_view id) {
  if (id.empty()) return {};
  std::size_t pos = 0;
  unicode::next_code_point(id, pos);
  return unicode::to_upper(id.substr(0, pos)) + std::string(id.substr(pos));
}

std::vector<DictionaryPack> load_dictionary_packs(const fs::path& folder, bool medical_feature) {
  std::vector<DictionaryPack> packs;
  std::unordered_set<std::string> taken;
  if (medical_feature) {
    packs.push_back({kMedicalPackId, "Medical", BuiltInSource{}});
    taken.insert(kMedicalPackId);
  }
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return packs;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (packs.size() > MAX_PACK_FILES) {
      LOG_WARN(kDictionaryPacksLogTarget, "dictionary_packs: file-count cap ({}) reached; ignoring the rest", MAX_PACK_FILES);
      break;
    }
    const fs::path path = it->path();
    std::error_code status_error;
    const auto status = fs::symlink_status(path, status_error);
    if (status_error || !fs::is_regular_file(status)) continue;
    const std::string name = utf8_path(path.filename());
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || !ascii::iequals(name.substr(dot + 1), "txt")) continue;
    if (name.front() == '.') continue;
    const std::string stem = name.substr(0, dot);
    if (stem.empty() || !unicode::is_valid_utf8(stem)) continue;
    std::string id = unicode::to_lower(stem);
    if (!taken.insert(id).second) {
      LOG_WARN(kDictionaryPacksLogTarget, "dictionary_packs: duplicate pack id '{}' ({}) skipped", id, name);
      continue;
    }
    std::string label = label_from_id(id);
    packs.push_back({std::move(id), std::move(label), path});
  }
  return packs;
}

std::optional<std::string> read_pack_file(const DictionaryPack& pack) {
  if (std::holds_alternative<BuiltInSource>(pack.source)) return std::string(medical_terms_text());
  const fs::path& path = std::get<fs::path>(pack.source);
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  if (ec) return std::nullopt;
  if (!fs::is_regular_file(status)) {
    LOG_WARN(kDictionaryPacksLogTarget, "dictionary_packs: '{}' is not a regular file; skipped", utf8_path(path));
    return std::nullopt;
  }
  auto read = platform::read_outside_file(path, MAX_PACK_FILE_BYTES);
  if (!read) {
    if (read.kind() == platform::FileError::Kind::TooLarge)
      LOG_WARN(kDictionaryPacksLogTarget, "dictionary_packs: '{}' exceeds size cap ({} bytes); skipped",
               utf8_path(path), MAX_PACK_FILE_BYTES);
    else if (read.kind() == platform::FileError::Kind::NotRegular)
      LOG_WARN(kDictionaryPacksLogTarget, "dictionary_packs: '{}' is not a regular file; skipped", utf8_path(path));
    return std::nullopt;
  }
  return decode_file_text(std::move(*read));
}

std::vector<std::string> parse_pack_terms(std::string_view text) { return parse_terms(text).terms; }

std::optional<std::string> pack_header_label(std::string_view text) {
  std::optional<std::string> label;
  for_each_line(text, [&](std::string_view line) {
    if (line.empty()) return true;
    if (line.front() != '#') return false;  // the header ends at the first term
    const std::string_view body = line.substr(1);
    const auto colon = body.find(':');
    if (colon == std::string_view::npos) return true;
    if (!ascii::iequals(unicode::trim(body.substr(0, colon)), "label")) return true;
    const auto value = unicode::trim(body.substr(colon + 1));
    if (value.empty()) return true;
    label = std::string(value);
    return false;
  });
  return label;
}

std::vector<DictionaryPackInfo> list_dictionary_packs(const fs::path& folder, const std::vector<std::string>& enabled,
                                                      bool medical_feature) {
  std::vector<DictionaryPackInfo> infos;
  for (const auto& pack : load_dictionary_packs(folder, medical_feature)) {
    DictionaryPackInfo info{pack.id, pack.label, false, 0};
    info.enabled = std::find(enabled.begin(), enabled.end(), pack.id) != enabled.end();
    if (auto text = read_pack_file(pack)) {
      if (auto label = pack_header_label(*text)) info.label = std::move(*label);
      info.term_count = parse_pack_terms(*text).size();
    }
    infos.push_back(std::move(info));
  }
  return infos;
}

void build_dictionary_set(const fs::path& folder, const std::function<std::vector<std::string>()>& enabled_ids,
                          bool medical_feature, std::shared_ptr<const platform::SpellDictionary> builtin) {
  std::lock_guard build(build_mutex());
  const std::vector<std::string> enabled = enabled_ids();
  std::vector<std::shared_ptr<const WordList>> lists;
  auto jargon = std::make_shared<std::unordered_set<std::string>>();
  auto custom = std::make_shared<std::unordered_set<std::string>>();
  std::size_t examined = 0;
  for (const auto& pack : load_dictionary_packs(folder, medical_feature)) {
    if (std::find(enabled.begin(), enabled.end(), pack.id) == enabled.end()) continue;
    std::vector<std::string> terms;
    std::shared_ptr<const WordList> list;
    try {
      auto text = read_pack_file(pack);
      if (!text) continue;
      terms = parse_pack_terms(*text);
      if (terms.empty()) continue;
      list = std::make_shared<const WordList>(terms.begin(), terms.end());
    } catch (...) {
      LOG_WARN(kDictionaryPacksLogTarget, "dictionary_packs: pack '{}' panicked while building; skipped", pack.id);
      continue;
    }
    lists.push_back(std::move(list));
    if (pack.id == kCustomPackId)
      for (const auto& term : terms) custom->insert(unicode::to_lower(term));
    for (const auto& term : terms) {
      if (examined > MAX_JARGON_TERMS - 1) {
        LOG_WARN(kDictionaryPacksLogTarget, "dictionary_packs: aggregate term cap reached; jargon set truncated");
        break;
      }
      std::string lower = unicode::to_lower(term);
      if (!builtin->contains(lower)) jargon->insert(std::move(lower));
      ++examined;
    }
  }
  DictionarySet set{std::make_shared<const MergedDictionary>(builtin, std::move(lists)), std::move(jargon),
                    std::move(custom), g_next_generation.fetch_add(1)};
  std::optional<DictionarySet> old;
  {
    std::lock_guard lock(slot_mutex());
    old = std::exchange(slot(), std::move(set));
  }
}

void build_dictionary_set(const fs::path& folder, const std::vector<std::string>& enabled, bool medical_feature,
                          std::shared_ptr<const platform::SpellDictionary> builtin) {
  build_dictionary_set(folder, [&] { return enabled; }, medical_feature, std::move(builtin));
}

DictionarySet current_dictionary_set() {
  std::lock_guard lock(slot_mutex());
  if (!slot()) {
    slot() = DictionarySet{std::make_shared<const MergedDictionary>(platform::english_dictionary(),
                                                                    std::vector<std::shared_ptr<const WordList>>{}),
                           empty_set(), empty_set(), 0};
  }
  return *slot();
}

CustomWords read_custom_words_file(const fs::path& folder) {
  const fs::path path = folder / kCustomFileName;
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  if (ec || status.type() == fs::file_type::not_found) return {{}, status.type() == fs::file_type::not_found};
  if (!fs::is_regular_file(status)) return {{}, false};
  auto read = platform::read_outside_file(path, MAX_PACK_FILE_BYTES);
  if (!read) return {{}, read.kind() == platform::FileError::Kind::NotFound};
  auto parsed = parse_terms(decode_file_text(std::move(*read)));
  return {std::move(parsed.terms), !parsed.truncated};
}

Status write_custom_words_file(const fs::path& folder, const std::vector<std::string>& words) {
  if (auto created = platform::create_private_folders(folder); !created)
    return make_error("create dictionaries dir: {}", created.error());
  std::string text = CUSTOM_WORDS_HEADER;
  for (const auto& word : words) text += word + "\n";
  if (auto written = platform::write_file_atomically(folder / kCustomFileName, text); !written)
    return make_error("write custom.txt: {}", written.error());
  return {};
}

namespace {

// custom.txt is rewritten from its word list; one that could not be read whole
// would lose the words that were not read, so it is left alone.
constexpr const char* kCustomUnreadable =
    "Your custom word list (custom.txt) could not be read in full, so it was left unchanged.";

std::string clean_custom_word(std::string_view word) {
  std::string cleaned;
  const auto trimmed = unicode::trim(word);
  std::size_t pos = 0;
  while (pos < trimmed.size()) {
    const std::size_t at = pos;
    const char32_t c = unicode::next_code_point(trimmed, pos);
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == U'"' || c == U'\'' || c == U'<' || c == U'>') continue;
    cleaned.append(trimmed.substr(at, pos - at));
  }
  return std::string(unicode::trim(cleaned));
}

void rebuild_from_settings(const AppHandle& app, const fs::path& folder, bool medical_feature,
                           std::shared_ptr<const platform::SpellDictionary> builtin) {
  build_dictionary_set(
      folder, [&] { return settings::get_settings(app).enabled_dictionary_packs; }, medical_feature,
      std::move(builtin));
}

}  // namespace

fs::path ensure_dictionaries_dir(const AppHandle& app) {
  auto data = settings::app_data_dir(app);
  return data ? *data / "dictionaries" : fs::path("dictionaries");
}

Result<std::vector<std::string>> add_custom_word(const AppHandle& app, const fs::path& folder, std::string_view word,
                                                 bool medical_feature,
                                                 std::shared_ptr<const platform::SpellDictionary> builtin) {
  const std::string cleaned = clean_custom_word(word);
  if (cleaned.empty()) return Error{"Enter a word to add."};
  if (unicode::has_white_space(cleaned)) return Error{"A custom word can't contain spaces \xE2\x80\x94 add one word at a time."};
  if (unicode::char_count(cleaned) > MAX_CUSTOM_WORD_CHARS)
    return make_error("That word is too long (max {} characters).", MAX_CUSTOM_WORD_CHARS);
  auto current = read_custom_words_file(folder);
  if (!current.complete) return Error{kCustomUnreadable};
  const std::string lower = unicode::to_lower(cleaned);
  if (std::none_of(current.words.begin(), current.words.end(),
                   [&](const std::string& w) { return unicode::to_lower(w) == lower; }))
    current.words.push_back(cleaned);
  // The list is switched on first: a word must not go into a list the
  // settings then fail to switch on, with the page told it was added.
  auto enabled = settings::save_settings(app, [](settings::AppSettings& s) {
    auto& packs = s.enabled_dictionary_packs;
    if (std::find(packs.begin(), packs.end(), kCustomPackId) == packs.end()) packs.push_back(kCustomPackId);
  });
  if (!enabled) return std::move(enabled).take_error();
  if (auto written = write_custom_words_file(folder, current.words); !written) return std::move(written).take_error();
  rebuild_from_settings(app, folder, medical_feature, std::move(builtin));
  return std::move(current.words);
}

Result<std::vector<std::string>> remove_custom_word(const AppHandle& app, const fs::path& folder,
                                                    std::string_view word, bool medical_feature,
                                                    std::shared_ptr<const platform::SpellDictionary> builtin) {
  const std::string key = unicode::to_lower(unicode::trim(word));
  auto current = read_custom_words_file(folder);
  if (!current.complete) return Error{kCustomUnreadable};
  if (!key.empty()) {
    current.words.erase(std::remove_if(current.words.begin(), current.words.end(),
                                       [&](const std::string& w) { return unicode::to_lower(w) == key; }),
                        current.words.end());
  }
  if (auto written = write_custom_words_file(folder, current.words); !written) return std::move(written).take_error();
  rebuild_from_settings(app, folder, medical_feature, std::move(builtin));
  return std::move(current.words);
}


namespace {

constexpr json::FieldSpec kPackInfoFields[] = {
    json::field<&DictionaryPackInfo::id>("id"),
    json::field<&DictionaryPackInfo::label>("label"),
    json::field<&DictionaryPackInfo::enabled>("enabled"),
    json::field<&DictionaryPackInfo::term_count>("term_count"),
};
constexpr json::RecordSpec kPackInfo{.name = "DictionaryPackInfo", .fields = kPackInfoFields,
                                     .doc = "One dictionary pack as the pages list it."};

}  // namespace

const json::RecordSpec& json_fields(const DictionaryPackInfo*) { return kPackInfo; }

}  // namespace murmex::phrases
