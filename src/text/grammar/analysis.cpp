#include "text/grammar/analysis.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "common/json_text.h"
#include "common/log.h"
#include "common/unicode.h"
#include "text/edit_distance.h"

namespace murmex::text {

namespace {
constexpr json::FieldSpec kTextSuggestionFields[] = {
    json::field<&TextSuggestion::start, json::USize>("start", {}, "Start of the span, in characters (code points)."),
    json::field<&TextSuggestion::end, json::USize>("end", {}, "End of the span (exclusive), in characters."),
    json::field<&TextSuggestion::kind>("kind", {}, "The grammar checker's kind of problem."),
    json::field<&TextSuggestion::message>("message", {}, "The rule's own message."),
    json::field<&TextSuggestion::original>("original", {}, "The text of the span."),
    json::field<&TextSuggestion::replacements>("replacements", {},
                                               "Suggested replacements, best first; an empty string removes the span."),
    json::field<&TextSuggestion::rule>("rule", {}, "Stable rule id; muting it turns this kind of suggestion off."),
    json::field<&TextSuggestion::rule_label>("rule_label", {}, "Human name of the rule."),
    json::field<&TextSuggestion::category>("category", {}, "The review-card group."),
    json::field<&TextSuggestion::reason>("reason", {}, "A one-line plain-English reason."),
    json::field<&TextSuggestion::auto_apply>("auto_apply", {}, "Whether the clean-up hotkey applies this fix on its own."),
    json::field<&TextSuggestion::confident>("confident", {}, "A high-confidence fix: pre-accepted on the review card."),
};
constexpr json::RecordSpec kTextSuggestion{
    .name = "TextSuggestion",
    .fields = kTextSuggestionFields,
    .doc = "One reviewable issue: what the review card needs to underline the span, explain it and offer "
           "click-to-fix replacements."};
}  // namespace

const json::RecordSpec& json_fields(const TextSuggestion*) { return kTextSuggestion; }

namespace grammar {
namespace {

constexpr std::array<std::string_view, 120> kClinicalAbbreviations = {
    "pt",     "pts",   "yo",     "hx",     "fhx",    "shx",   "pmh",   "psh",   "fx",    "dx",    "ddx",   "tx",
    "rx",     "sx",    "abx",    "ppx",    "hrs",    "hr",    "wk",    "wks",   "mo",    "mos",   "yr",    "yrs",
    "min",    "mins",  "sec",    "prn",    "bid",    "tid",   "qid",   "qhs",   "qam",   "qpm",   "qd",    "qod",
    "po",     "iv",    "im",     "sq",     "subq",   "sl",    "pr",    "ng",    "ngt",   "gtt",   "gtts",  "inj",
    "neb",    "nebs",  "mcg",    "mg",     "ml",     "kg",    "cc",    "meq",   "mmol",  "mmhg",  "bpm",   "abd",
    "nl",     "nml",   "wnl",    "nad",    "rrr",    "ctab",  "bilat", "ext",   "resp",  "neuro", "cardio", "ortho",
    "pulm",   "gi",    "gu",     "ent",    "ob",     "gyn",   "peds",  "psych", "derm",  "onc",   "nephro", "rehab",
    "dispo",  "tmax",  "tele",   "cath",   "echo",   "labs",  "vitals", "ambulating", "incl", "approx", "pos", "neg",
    "cont",   "hosp",  "eval",   "htn",    "hld",    "dm",    "ckd",   "chf",   "cad",   "copd",  "afib",  "gerd",
    "osa",    "bph",   "uti",    "uri",    "dvt",    "etoh",  "adls",  "iadls", "nsaids", "nsaid", "ssri", "ssris"};

bool has_upper(std::u32string_view text) {
  return std::any_of(text.begin(), text.end(), [](char32_t c) { return unicode::is_uppercase(c); });
}

std::u32string strip_suffixes(std::u32string stem) {
  auto strip = [&](std::u32string_view suffix) {
    while (stem.size() >= suffix.size() && std::u32string_view(stem).substr(stem.size() - suffix.size()) == suffix)
      stem.resize(stem.size() - suffix.size());
  };
  strip(U".");
  strip(U"'s");
  strip(U"\u2019s");
  return stem;
}

// Whether a spelling finding may be shown at all, and if so whether its fix is
// a confident one. None: skip the finding.
std::optional<bool> spelling_filter(std::u32string_view text, std::size_t start, std::size_t end,
                                    std::u32string_view original, const std::string& first_replacement,
                                    WritingMode mode) {
  const std::u32string stem = strip_suffixes(std::u32string(original));
  if (stem.size() < 3) return std::nullopt;
  if (std::any_of(stem.begin(), stem.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; })) return std::nullopt;
  if (std::count_if(stem.begin(), stem.end(), [](char32_t c) { return unicode::is_uppercase(c); }) >= 2)
    return std::nullopt;
  const std::string lower_stem = unicode::to_lower(utf8_of(stem));
  if (is_clinical_abbreviation(lower_stem)) return std::nullopt;

  std::size_t token_start = start, token_end = end;
  while (token_start > 0 && !unicode::is_white_space(text[token_start - 1])) --token_start;
  while (token_end < text.size() && !unicode::is_white_space(text[token_end])) ++token_end;
  if (is_protected_token(text.substr(token_start, token_end - token_start))) return std::nullopt;

  if (start > 0 && std::u32string_view(U"#&./@\\_").find(text[start - 1]) != std::u32string_view::npos)
    return std::nullopt;
  if (end < text.size() && std::u32string_view(U"&/@\\_").find(text[end]) != std::u32string_view::npos)
    return std::nullopt;

  const std::size_t d = osa_distance(lower_stem, unicode::to_lower(first_replacement));
  if (unicode::is_uppercase(stem[0])) {
    if (d >= 2 || !is_sentence_start(text, start)) return std::nullopt;
  } else if (d >= 2 && mode == WritingMode::ClinicalNote) {
    return std::nullopt;
  }
  return !has_upper(original) &&
         osa_distance(unicode::to_lower(utf8_of(original)), unicode::to_lower(first_replacement)) <= 1;
}

RuleConfig prepare_config(const RuleSet& rules, WritingMode mode) {
  RuleConfig config;
  for (const auto& [name, on_by_default] : rules.rules()) {
    const RulePolicy* policy = rule_category(name);
    if (policy != nullptr) config[name] = policy->level(mode) != RuleLevel::Off;
    else config[name] = mode == WritingMode::Letter && on_by_default;
  }
  return config;
}

}  // namespace

bool is_clinical_abbreviation(std::string_view lowercase_word) {
  return std::find(kClinicalAbbreviations.begin(), kClinicalAbbreviations.end(), lowercase_word) !=
         kClinicalAbbreviations.end();
}

bool is_medical_jargon(std::string_view replacement, std::string_view original,
                       const std::unordered_set<std::string>& jargon) {
  if (jargon.empty()) return false;
  if (jargon.count(unicode::to_lower(original))) return true;
  if (replacement.empty()) return false;
  const std::string lower = unicode::to_lower(replacement);
  if (jargon.count(lower)) return true;
  std::string run;
  std::size_t pos = 0;
  while (true) {
    const bool at_end = pos >= lower.size();
    char32_t c = 0;
    const std::size_t at = pos;
    if (!at_end) c = unicode::next_code_point(lower, pos);
    if (!at_end && unicode::is_alphanumeric(c)) {
      run.append(lower, at, pos - at);
      continue;
    }
    if (!run.empty() && jargon.count(run)) return true;
    run.clear();
    if (at_end) break;
  }
  return false;
}

std::vector<std::string> suggestion_replacements(const Finding& finding, std::string_view original) {
  std::vector<std::string> out;
  for (const auto& s : finding.suggestions) {
    std::string text;
    switch (s.form) {
      case CheckerSuggestion::Form::Replace: text = s.text; break;
      case CheckerSuggestion::Form::InsertAfter: text = std::string(original) + s.text; break;
      case CheckerSuggestion::Form::Remove: break;
    }
    if (text != original) out.push_back(std::move(text));
  }
  return out;
}

bool is_sentence_start(std::u32string_view text, std::size_t position) {
  for (std::size_t i = std::min(position, text.size()); i > 0; --i) {
    const char32_t c = text[i - 1];
    if (c == U'\n' || c == U'!' || c == U'.' || c == U':' || c == U'?') return true;
    if (unicode::is_white_space(c)) continue;
    if (std::u32string_view(U"\"'(*-[\u201C\u2018").find(c) != std::u32string_view::npos) continue;
    return false;
  }
  return true;
}

GrammarAnalyzer::GrammarAnalyzer(std::shared_ptr<const GrammarChecker> checker, EngineSource installed)
    : checker_(std::move(checker)), installed_(std::move(installed)) {}

GrammarEngine GrammarAnalyzer::current_engine() {
  if (installed_) {
    if (auto engine = installed_()) return *engine;
  }
  std::lock_guard lock(engine_mutex_);
  if (!builtin_) {
    auto empty = std::make_shared<const std::unordered_set<std::string>>();
    builtin_ = GrammarEngine{checker_->curated_dictionary(), empty, empty, 0};
  }
  return *builtin_;
}

std::vector<std::pair<std::string, Finding>> GrammarAnalyzer::lint(const Document& document,
                                                                   const GrammarEngine& engine,
                                                                   const CleanupPrefs& prefs) {
  std::lock_guard lock(rule_set_mutex_);
  if (!rule_set_ || rule_set_->key != engine.key) {
    RuleSetCache cache;
    cache.rules = checker_->build_rule_set(engine.dictionary);
    cache.clinical_note = prepare_config(*cache.rules, WritingMode::ClinicalNote);
    cache.letter = prepare_config(*cache.rules, WritingMode::Letter);
    cache.key = engine.key;
    rule_set_ = std::move(cache);
  }
  RuleConfig config = prefs.mode == WritingMode::Letter ? rule_set_->letter : rule_set_->clinical_note;
  for (const auto& id : prefs.muted) {
    auto hit = config.find(id);
    if (hit != config.end()) hit->second = false;
  }
  rule_set_->rules->configure(config);
  std::vector<RuleFindings> groups;
  try {
    groups = rule_set_->rules->lint(document);
  } catch (...) {
    LOG_WARN(kLogTarget, "grammar checker panicked while linting; dropping the cached engine");
    rule_set_.reset();
    throw;
  }
  std::vector<std::pair<std::string, Finding>> pairs;
  for (auto& group : groups)
    for (auto& finding : group.findings) pairs.emplace_back(group.rule, std::move(finding));
  return pairs;
}

std::vector<TextSuggestion> GrammarAnalyzer::analyze(std::string_view text, const CleanupPrefs& prefs) {
  const std::u32string chars = code_points(text);
  const GrammarEngine engine = current_engine();
  const auto& custom_words = *engine.custom_words;
  const auto& jargon = *engine.jargon;

  // Own suggestions first; the checker's must not overlap the ones that survive.
  std::vector<TextSuggestion> own;
  const auto lookup = [&](std::string_view word) { return engine.dictionary->contains(word); };
  for (auto& finding : find_doubled_letters(chars, lookup, custom_words)) {
    const std::string_view rule = finding.real_word ? kDoubledRealWordRule : kDoubledLetterRule;
    const RulePolicy& policy = *rule_category(rule);
    const RuleLevel level = policy.level(prefs.mode);
    if (level == RuleLevel::Off || prefs.muted.count(std::string(rule))) continue;
    const bool jargon_hit = is_medical_jargon(finding.replacement, finding.original, jargon);
    TextSuggestion s;
    s.start = finding.start;
    s.end = finding.end;
    s.kind = "Typo";
    s.message = fmt::format("Did you mean “{}”?", finding.replacement);
    s.original = std::move(finding.original);
    s.replacements = {std::move(finding.replacement)};
    s.rule = std::string(rule);
    s.rule_label = std::string(policy.label);
    s.category = policy.category;
    s.reason = std::string(policy.reason);
    s.auto_apply = level == RuleLevel::Auto && !jargon_hit;
    s.confident = !jargon_hit && policy.category == SuggestionCategory::Correctness && !finding.real_word;
    own.push_back(std::move(s));
  }

  const Document document = checker_->parse(chars);
  const auto pairs = lint(document, engine, prefs);

  std::vector<TextSuggestion> theirs;
  for (const auto& [rule, finding] : pairs) {
    if (finding.start > finding.end || finding.end > chars.size()) continue;
    const RulePolicy* policy = rule_category(rule);
    RuleLevel level;
    std::string_view reason;
    SuggestionCategory category;
    if (policy != nullptr) {
      level = policy->level(prefs.mode);
      reason = policy->reason;
      category = policy->category;
    } else if (prefs.mode == WritingMode::Letter) {
      const KindPolicy& by_kind = kind_policy(finding.kind);
      level = by_kind.level;
      reason = by_kind.reason;
      category = by_kind.category;
    } else {
      continue;
    }
    if (level == RuleLevel::Off || prefs.muted.count(rule)) continue;
    const bool overlaps_own = std::any_of(own.begin(), own.end(), [&f = finding](const TextSuggestion& o) {
      return f.start < o.end && o.start < f.end;
    });
    if (overlaps_own) continue;
    const std::u32string_view span = std::u32string_view(chars).substr(finding.start, finding.end - finding.start);
    std::string original = utf8_of(span);
    const std::string trimmed = unicode::to_lower(unicode::trim(original));
    if (!trimmed.empty() && custom_words.count(trimmed)) continue;
    std::vector<std::string> replacements = suggestion_replacements(finding, original);
    const bool spelling = rule == kSpellCheckRule;
    if (spelling && original.find('\'') == std::string::npos && original.find("\u2019") == std::string::npos) {
      std::erase_if(replacements, [](const std::string& r) { return r.ends_with("'s") || r.ends_with("\u2019s"); });
    }
    if (replacements.empty()) continue;
    bool spelling_confident = false;
    if (spelling) {
      auto verdict = spelling_filter(chars, finding.start, finding.end, span, replacements[0], prefs.mode);
      if (!verdict) continue;
      spelling_confident = *verdict;
    }
    const bool jargon_hit = is_medical_jargon(replacements[0], original, jargon);
    TextSuggestion s;
    s.start = finding.start;
    s.end = finding.end;
    s.kind = std::string(kind_name(finding.kind));
    s.message = finding.message;
    s.original = std::move(original);
    s.replacements = std::move(replacements);
    s.rule = rule;
    s.rule_label = rule_label_for(rule);
    s.category = category;
    s.reason = std::string(reason);
    s.auto_apply = level == RuleLevel::Auto && !jargon_hit && (!spelling || spelling_confident);
    s.confident = !jargon_hit && category == SuggestionCategory::Correctness &&
                  (spelling ? spelling_confident : level == RuleLevel::Auto);
    theirs.push_back(std::move(s));
  }

  // Own rules before the checker's at the same start, then the shorter span.
  struct Entry {
    TextSuggestion suggestion;
    bool own;
  };
  std::vector<Entry> all;
  for (auto& s : own) all.push_back({std::move(s), true});
  for (auto& s : theirs) all.push_back({std::move(s), false});
  std::stable_sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) {
    if (a.suggestion.start != b.suggestion.start) return a.suggestion.start < b.suggestion.start;
    if (a.own != b.own) return a.own;
    return a.suggestion.end < b.suggestion.end;
  });
  std::vector<TextSuggestion> kept;
  for (auto& entry : all) {
    if (!kept.empty()) {
      const TextSuggestion& last = kept.back();
      if (entry.suggestion.start < last.end) continue;
      if (entry.suggestion.start == last.start && entry.suggestion.end == last.end) continue;
    }
    kept.push_back(std::move(entry.suggestion));
  }
  return kept;
}

Result<std::vector<TextSuggestion>> GrammarAnalyzer::analyze_blocking(std::string_view text,
                                                                      const CleanupPrefs& prefs) {
  if (unicode::trim(text).empty()) return std::vector<TextSuggestion>{};
  try {
    return analyze(text, prefs);
  } catch (...) {
    LOG_WARN(kLogTarget, "grammar::analyze panicked");
    return Error{kInternalError};
  }
}

}  // namespace grammar
}  // namespace murmex::text
