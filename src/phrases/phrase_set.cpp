#include "phrases/phrase_set.h"

#include <algorithm>
#include <utility>

#include "common/unicode.h"

namespace murmex::phrases {

using settings::normalize_token;
using settings::split_words_and_hyphens;

std::string join_words(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& word : words) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

PhraseSet compile_phrase_set(const std::vector<PhraseSource>& records, const std::vector<std::int64_t>& ids) {
  auto id_of = [&](std::size_t i) { return i < ids.size() ? std::optional(ids[i]) : std::nullopt; };
  PhraseSet set;
  set.typed_triggers.reserve(records.size());
  set.labels.reserve(records.size());

  // Aliases are split first and put in their final order (longest first, then
  // library order) as light entries; each alias with its expansion is then
  // built once, in place, instead of being copied through a growing vector
  // and moved about by the sort.
  struct SplitAlias {
    std::vector<std::string> words;
    std::size_t record;
  };
  std::size_t alias_count = 0;
  for (const auto& record : records) alias_count += record.aliases.size();
  std::vector<SplitAlias> split;
  split.reserve(alias_count);

  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& record = records[i];
    std::string key = normalize_token(record.key);

    std::optional<std::string> label;
    if (!key.empty()) {
      label = "." + key;
    } else {
      for (const auto& alias : record.aliases) {
        const auto trimmed = unicode::trim(alias);
        if (!trimmed.empty()) {
          label = std::string(trimmed);
          break;
        }
      }
    }
    if (label) set.labels.try_emplace(std::string(unicode::trim(record.expansion)), std::move(*label));
    // Keys that normalise alike: the last phrase in library order owns the trigger.
    if (!key.empty()) set.typed_triggers.insert_or_assign(std::move(key), TypedTrigger{record.expansion, id_of(i)});
    for (const auto& alias : record.aliases) {
      auto words = split_words_and_hyphens(alias);
      if (!words.empty()) split.push_back(SplitAlias{std::move(words), i});
    }
  }
  // Longest first, library order within a length: a counting sort by the
  // number of words, which keeps equal lengths in the order they came.
  std::size_t longest = 0;
  for (const auto& alias : split) longest = std::max(longest, alias.words.size());
  std::vector<std::size_t> next_slot(longest + 1, 0);  // by number of words
  for (const auto& alias : split) ++next_slot[alias.words.size()];
  for (std::size_t words = longest, slot = 0; words > 0; --words) slot += std::exchange(next_slot[words], slot);
  std::vector<std::size_t> order(split.size());
  for (std::size_t i = 0; i < split.size(); ++i) order[next_slot[split[i].words.size()]++] = i;

  set.aliases.reserve(split.size());
  for (std::size_t i : order) {
    auto& alias = split[i];
    set.aliases.push_back(SpokenAlias{std::move(alias.words), records[alias.record].expansion, id_of(alias.record)});
  }
  return set;
}

std::vector<SpokenFieldCommand> compile_field_commands(const std::vector<std::string>& next,
                                                       const std::vector<std::string>& previous) {
  std::vector<SpokenFieldCommand> kept;
  auto take = [&](const std::vector<std::string>& list, settings::FieldDirection direction) {
    for (const auto& command : list) {
      auto words = split_words_and_hyphens(command);
      if (words.empty() || words.size() > MAX_COMMAND_WORDS) continue;
      const bool repeat = std::any_of(kept.begin(), kept.end(),
                                      [&](const SpokenFieldCommand& k) { return k.words == words; });
      if (!repeat) kept.push_back(SpokenFieldCommand{std::move(words), direction});
    }
  };
  take(next, settings::FieldDirection::Next);
  take(previous, settings::FieldDirection::Previous);
  std::stable_sort(kept.begin(), kept.end(), [](const SpokenFieldCommand& a, const SpokenFieldCommand& b) {
    return a.words.size() > b.words.size();
  });
  return kept;
}

}  // namespace murmex::phrases
