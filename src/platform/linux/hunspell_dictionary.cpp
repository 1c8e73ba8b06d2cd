#include <filesystem>
#include <mutex>
#include <string>

#include <hunspell.hxx>

#include "common/log.h"
#include "platform/spell_dictionary.h"

namespace murmex::platform {
namespace {

// Debian's hunspell-en-us dictionary.
constexpr const char* kAffix = "/usr/share/hunspell/en_US.aff";
constexpr const char* kWords = "/usr/share/hunspell/en_US.dic";
// Words longer than this are neither known nor worth suggesting for: the
// library's suggestion search grows steeply with length.
constexpr std::size_t kMaxWordBytes = 100;

class HunspellDictionary final : public SpellDictionary {
 public:
  HunspellDictionary() {
    std::error_code ec;
    if (std::filesystem::is_regular_file(kAffix, ec) && std::filesystem::is_regular_file(kWords, ec)) {
      hunspell_ = std::make_unique<Hunspell>(kAffix, kWords);
    } else {
      LOG_WARN("murmex_app_lib::platform::spell", "English dictionary not found at {}; no word counts as known",
               kWords);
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
