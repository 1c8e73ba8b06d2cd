#include "text/grammar/spelling_dictionary.h"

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

}  // namespace

std::shared_ptr<const Dictionary> english_spelling_dictionary() {
  static const std::shared_ptr<const Dictionary> instance =
      std::make_shared<PlatformDictionary>(platform::english_dictionary());
  return instance;
}

}  // namespace murmex::text::grammar
