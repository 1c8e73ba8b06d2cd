// The text path of one dictation: clean-up plus phrase expansion of a
// 200-word transcript against a 1,000-phrase library; grammar analysis of
// 1,000 words with the real English dictionary, and its spelling pass alone
// (bench/compare_spelling.sh runs `hunspell -l` on the same text beside it).
//
// `text_bench --write-text FILE` writes the 1,000-word text and exits.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

#include "text/edit_distance.h"
#include "text/grammar/analysis.h"
#include "text/grammar/english_checker.h"
#include "text/grammar/spelling_dictionary.h"
#include "text/phrase_expansion.h"
#include "text/transcript_cleanup.h"

namespace {

using namespace murmex::text;

PhraseSet thousand_phrases() {
  PhraseSet set;
  for (int i = 0; i < 1000; ++i) {
    std::string n = std::to_string(i);
    // Aliases of two and three words that share their first words with the
    // dictation, so matching has real candidates to reject.
    if (i % 2 == 0) {
      set.aliases.push_back({{"patient", "template", "w" + n}, "Template " + n + " with [field] and ***.", i});
    } else {
      set.aliases.push_back({{"normal", "exam" + n}, "Normal exam " + n + ".", i});
    }
    set.typed_triggers["t" + n] = {"Trigger " + n + " text.", i};
  }
  std::stable_sort(set.aliases.begin(), set.aliases.end(),
                   [](const auto& a, const auto& b) { return a.words.size() > b.words.size(); });
  set.field_commands = {{{"next", "field"}, murmex::settings::FieldDirection::Next},
                        {{"next", "blank"}, murmex::settings::FieldDirection::Next},
                        {{"previous", "field"}, murmex::settings::FieldDirection::Previous},
                        {{"previous", "blank"}, murmex::settings::FieldDirection::Previous}};
  return set;
}

std::string transcript_200_words() {
  const char* sentence =
      "um the patient patient reports uh mild chest pain comma worse on exertion period "
      "blood pressure was stable and the the exam was normal exam12 today new paragraph "
      "plan colon continue metoprolol and follow up in two weeks .t17 next field ";
  std::string text;
  while (true) {
    std::string next = text + sentence;
    std::size_t words = 0;
    bool in_word = false;
    for (char c : next) {
      if (c == ' ') in_word = false;
      else if (!in_word) in_word = true, ++words;
    }
    if (words > 200) break;
    text = next;
  }
  return text;
}

void BM_CleanupAndExpansion(benchmark::State& state) {
  const PhraseSet phrases = thousand_phrases();
  const std::string transcript = transcript_200_words();
  CleanupSettings settings;
  settings.custom_words = {"Metoprolol", "Lisinopril", "Dr. Ngata", "Atorvastatin"};
  settings.app_language = "en";
  for (auto _ : state) {
    std::string cleaned = clean_transcript_text(transcript, settings, false);
    ExpansionContext context;
    context.final = true;
    auto pieces = expand_phrases(cleaned, phrases, true, true, context);
    benchmark::DoNotOptimize(pieces);
  }
}
BENCHMARK(BM_CleanupAndExpansion)->Unit(benchmark::kMicrosecond);

void BM_CleanupOnly(benchmark::State& state) {
  const std::string transcript = transcript_200_words();
  CleanupSettings settings;
  settings.custom_words = {"Metoprolol", "Lisinopril", "Dr. Ngata", "Atorvastatin"};
  settings.app_language = "en";
  for (auto _ : state) benchmark::DoNotOptimize(clean_transcript_text(transcript, settings, false));
}
BENCHMARK(BM_CleanupOnly)->Unit(benchmark::kMicrosecond);

// About 1,000 words of clinical prose with a few errors of each kind.
std::string text_1000_words() {
  const char* sentences[] = {
      "The patient is a 67 year old woman seen today for follow up of hypertension and type 2 diabetes. ",
      "She reports good adherence to her medications and denies chest pain, palpitations or syncope. ",
      "her blood pressure at home has ranged from 130 to 145 systolic over the past month. ",
      "She has noticed mild swelling of the ankles in the evening wich resolves overnight. ",
      "There is no shortness of breath at rest, and she can climb two flights of stairs without stopping. ",
      "On examination the heart sounds were regular with no murmur, and the lungs were clear to auscultation. ",
      "The abdomen was soft and non tender, and there was trace edema at both ankles. ",
      "Her most recent laboratory results showed a fasting glucose of 142 and a an elevated cholesterol. ",
      "We discussed the the importance of diet, regular exercise and weight loss in some detail. ",
      "She would like to try a walking program before adding a new medication for her cholesterol. ",
      "The plan is to continue the current doses, recheck the kidney function in three months, ",
      "and return to clinic sooner if the swelling worsens or she develops new symptoms. ",
      "Her daughter was present for the visit and agreed with the plan, and all questions were answerd. ",
  };
  std::string text;
  std::size_t words = 0;
  for (std::size_t i = 0; words < 1000; ++i) {
    std::string sentence = sentences[i % std::size(sentences)];
    words += static_cast<std::size_t>(std::count(sentence.begin(), sentence.end(), ' '));
    text += sentence;
  }
  return text;
}

void BM_GrammarAnalysis1000WordsWarm(benchmark::State& state) {
  using namespace murmex::text::grammar;
  GrammarAnalyzer analyzer(std::make_shared<EnglishChecker>(english_spelling_dictionary()));
  const std::string text = text_1000_words();
  const murmex::text::CleanupPrefs prefs{{}, murmex::text::WritingMode::Letter};
  benchmark::DoNotOptimize(analyzer.analyze(text, prefs));  // warm: rule set built, dictionary loaded
  for (auto _ : state) benchmark::DoNotOptimize(analyzer.analyze(text, prefs));
}
BENCHMARK(BM_GrammarAnalysis1000WordsWarm)->Unit(benchmark::kMillisecond);

// Only the spelling rule, on a rule set built afresh each time so no word is
// remembered from the last run: every word goes to the dictionary, and the
// unknown ones get their suggestions, as `hunspell -l` looks up every word.
void BM_SpellingPass1000Words(benchmark::State& state) {
  using namespace murmex::text::grammar;
  EnglishChecker checker(english_spelling_dictionary());
  const auto document = checker.parse(murmex::text::code_points(text_1000_words()));
  RuleConfig only_spelling;
  auto probe = checker.build_rule_set(checker.curated_dictionary());
  for (const auto& [rule, on] : probe->rules()) only_spelling[rule] = rule == "SpellCheck";
  for (auto _ : state) {
    auto rules = checker.build_rule_set(checker.curated_dictionary());
    rules->configure(only_spelling);
    benchmark::DoNotOptimize(rules->lint(document));
  }
}
BENCHMARK(BM_SpellingPass1000Words)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-text") == 0) {
    std::ofstream(argv[2], std::ios::binary) << text_1000_words();
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
