#include "text/grammar/spelling_dictionary.h"

#include "phrases/dictionary_packs.h"
#include "platform/spell_dictionary.h"

namespace murmex::text::grammar {
namespace {

class PlatformDictionary final : public Dictionary {
 public:
  explicit PlatformDictionary(std::shared_ptr<const platform::SpellDictionary> words) : words_(std::move(words)) {}
  bool contains(std::string_view word) const override { return words_->contains(word); }
  std::vector<std::string> suggest(std::string_view word) const override { return words_->suggest(word); }

 private:
  std::shared_ptr<const platform::SpellDictionary> words_;
};

class MergedPackDictionary final : public Dictionary {
 public:
  explicit MergedPackDictionary(std::shared_ptr<const phrases::MergedDictionary> words) : words_(std::move(words)) {}
  bool contains(std::string_view word) const override { return words_->contains(word); }
  std::vector<std::string> suggest(std::string_view word) const override { return words_->suggest(word); }

 private:
  std::shared_ptr<const phrases::MergedDictionary> words_;
};

}  // namespace

std::shared_ptr<const Dictionary> english_spelling_dictionary() {
  static const std::shared_ptr<const Dictionary> instance =
      std::make_shared<PlatformDictionary>(platform::english_dictionary());
  return instance;
}

EngineSource installed_dictionary_engine() {
  return []() -> std::optional<GrammarEngine> {
    phrases::DictionarySet set = phrases::current_dictionary_set();
    // Generation 0 is the placeholder before any build.
    if (set.generation == 0 || !set.dictionary) return std::nullopt;
    return GrammarEngine{std::make_shared<const MergedPackDictionary>(std::move(set.dictionary)), std::move(set.jargon),
                         std::move(set.custom_terms), set.generation};
  };
}

}  // namespace murmex::text::grammar
