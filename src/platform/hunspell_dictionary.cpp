#include <filesystem>
#include <mutex>
#include <string>

#include <hunspell.hxx>

#include "common/log.h"
#include "common/utf8_path.h"
#include "platform/spell_dictionary.h"
#include "platform/spell_dictionary_files.h"

namespace murmex::platform {
namespace {

// Words longer than this are neither known nor worth suggesting for: the
// library's suggestion search grows steeply with length.
constexpr std::size_t kMaxWordBytes = 100;

class HunspellDictionary final : public SpellDictionary {
 public:
  HunspellDictionary() {
    const SpellDictionaryFiles files = english_dictionary_files();
    std::error_code ec;
    if (std::filesystem::is_regular_file(files.affix, ec) && std::filesystem::is_regular_file(files.words, ec)) {
      // The library takes UTF-8 file names.
      hunspell_ = std::make_unique<Hunspell>(utf8_path(files.affix).c_str(), utf8_path(files.words).c_str());
    } else {
      LOG_WARN("murmex_app_lib::platform::spell", "English dictionary not found at {}; no word counts as known",
               utf8_path(files.words));
    }
  }

  bool contains(std::string_view word) const override {
    if (!hunspell_ || word.empty() || word.size() > kMaxWordBytes) return false;
    // Hunspell keeps per-call state inside; one query at a time.
    std::lock_guard lock(mutex_);
    return hunspell_->spell(std::string(word));
  }

  std::vector<std::string> suggest(std::string_view word) const override {
    if (!hunspell_ || word.empty() || word.size() > kMaxWordBytes) return {};
    std::lock_guard lock(mutex_);
    return hunspell_->suggest(std::string(word));
  }

 private:
  mutable std::mutex mutex_;
  std::unique_ptr<Hunspell> hunspell_;
};

}  // namespace

std::shared_ptr<const SpellDictionary> english_dictionary() {
  static const std::shared_ptr<const SpellDictionary> instance = std::make_shared<HunspellDictionary>();
  return instance;
}

}  // namespace murmex::platform
