// Short clinical-style sentences with planted errors (doubled words, "a"/"an",
// missing sentence capitals, misspelt common words, a space one letter off; a
// misspelling made by a doubled letter is our doubled-letter rule's to find),
// run through the whole analysis with the real English dictionary, alone and
// with the built-in medical dictionary pack installed. Each finding is matched
// to the planted error it overlaps; the precision and recall of every rule are
// printed and must not fall below the figures recorded here.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "common/testing/test_files.h"
#include "phrases/dictionary_packs.h"
#include "text/edit_distance.h"
#include "text/grammar/analysis.h"
#include "text/grammar/english_checker.h"
#include "text/grammar/spelling_dictionary.h"

namespace murmex::text::grammar {
namespace {

struct Planted {
  const char* rule;
  const char* span;  // unique in its sentence
};

struct Sentence {
  const char* text;
  std::vector<Planted> planted;
};

const std::vector<Sentence>& corpus() {
  static const std::vector<Sentence> sentences = {
      {"the patient was seen in clinic today. she reports a ulcer on the left foot.",
       {{"SentenceCapitalization", "the patient"}, {"SentenceCapitalization", "she"}, {"AnA", "a ulcer"}}},
      {"She has had a cough for for three weeks and recieved antibiotics.",
       {{"RepeatedWords", "for for"}, {"SpellCheck", "recieved"}}},
      {"Blood pressure was elevated at the the time of the visit despite metoprolol.", {{"RepeatedWords", "the the"}}},
      {"An physical exam was unremarkable. lungs were clear bilaterally.",
       {{"AnA", "An physical"}, {"SentenceCapitalization", "lungs"}}},
      {"He denies chest pain becuase he was resting untill noon.",
       {{"SpellCheck", "becuase"}, {"MurmexDoubledLetter", "untill"}}},
      {"We will order an x-ray and a ultrasound of the abdomen.", {{"AnA", "a ultrasound"}}},
      {"The wound is healing well. there is no sign of of infection.",
       {{"SentenceCapitalization", "there"}, {"RepeatedWords", "of of"}}},
      {"Her mother has a history of diabetes and and hypertension.", {{"RepeatedWords", "and and"}}},
      {"The patient is a 54 year old man with a elevated heart rate and dyspnea on exertion.", {{"AnA", "a elevated"}}},
      {"He was advised to to stop smoking definately.",
       {{"RepeatedWords", "to to"}, {"SpellCheck", "definately"}}},
      {"Follow up in two weeks. we will review the the results then.",
       {{"SentenceCapitalization", "we will"}, {"RepeatedWords", "the the"}}},
      {"There was a abscess on the right arm wich was drained.",
       {{"AnA", "a abscess"}, {"SpellCheck", "wich"}}},
      {"The pain occured after a fall at home.", {{"SpellCheck", "occured"}}},
      {"she is taking an new medication for her blood pressure.",
       {{"SentenceCapitalization", "she"}, {"AnA", "an new"}}},
      {"The family is greatful for the care they received.", {{"SpellCheck", "greatful"}}},
      {"He has a allergy to penicillin and and sulfa drugs.",
       {{"AnA", "a allergy"}, {"RepeatedWords", "and and"}}},
      {"The patient will return tommorow for a blood test.", {{"SpellCheck", "tommorow"}}},
      {"Vital signs were stable. the heart rate was was normal.",
       {{"SentenceCapitalization", "the heart"}, {"RepeatedWords", "was was"}}},
      {"There is an small cut on the forehead that is begining to heal.",
       {{"AnA", "an small"}, {"SpellCheck", "begining"}}},
      {"Her symptoms are seperate from the earlier episode.", {{"SpellCheck", "seperate"}}},
      {"The patient was in in good spirits and ate a egg for breakfast.",
       {{"RepeatedWords", "in in"}, {"AnA", "a egg"}}},
      {"no fever was noted overnight. he slept well.",
       {{"SentenceCapitalization", "no fever"}, {"SentenceCapitalization", "he slept"}}},
      {"It is neccessary to check the blood sugar every morning.", {{"MurmexDoubledLetter", "neccessary"}}},
      {"She had a episode of dizziness while walking accross the room.",
       {{"AnA", "a episode"}, {"MurmexDoubledLetter", "accross"}}},
      {"The daughter beleives the fall happened on on Tuesday.",
       {{"SpellCheck", "beleives"}, {"RepeatedWords", "on on"}}},
      {"He was given an dose of ibuprofen for the pain (see .hpi and www.example.org).", {{"AnA", "an dose"}}},
      {"the exam of the knee showed mild swelling.", {{"SentenceCapitalization", "the exam"}}},
      {"Their was no change in the erythematous rash; HbA1c was 7.2% on 12/03.", {}},
      {"The patient has an hour of stiffness each morning and a uneven gait.", {{"AnA", "a uneven"}}},
      {"We discussed the plan with with the patient and her freind.",
       {{"RepeatedWords", "with with"}, {"SpellCheck", "freind"}}},
      // A misspelling beside a known word is not a misplaced space ("int eh").
      {"The results are in teh chart.", {{"SpellCheck", "teh"}}},
      {"Please call th epatient tomorrow.", {{"TransposedSpace", "th epatient"}}},
  };
  return sentences;
}

struct Tally {
  int true_positives = 0;
  int false_positives = 0;
  int false_negatives = 0;
  double precision() const {
    int found = true_positives + false_positives;
    return found == 0 ? 1.0 : static_cast<double>(true_positives) / found;
  }
  double recall() const {
    int planted = true_positives + false_negatives;
    return planted == 0 ? 1.0 : static_cast<double>(true_positives) / planted;
  }
};

// The least each rule must reach, as measured when the corpus was written.
struct Floor {
  double precision;
  double recall;
};
using Floors = std::map<std::string, Floor>;
const Floors kFloors = {
    {"SpellCheck", {0.84, 1.0}},  // clinical terms the English dictionary lacks
    {"MurmexDoubledLetter", {1.0, 1.0}},
    {"AnA", {1.0, 1.0}},
    {"RepeatedWords", {1.0, 1.0}},
    {"SentenceCapitalization", {1.0, 1.0}},
    {"TransposedSpace", {1.0, 1.0}},
};

void check_corpus(GrammarAnalyzer& analyzer, const Floors& floors) {
  const CleanupPrefs letter{{}, WritingMode::Letter};

  std::map<std::string, Tally> tallies;
  for (const auto& sentence : corpus()) {
    const std::u32string text = code_points(sentence.text);
    std::vector<bool> matched(sentence.planted.size(), false);
    for (const auto& finding : analyzer.analyze(sentence.text, letter)) {
      bool hit = false;
      for (std::size_t i = 0; i < sentence.planted.size(); ++i) {
        const auto& planted = sentence.planted[i];
        const std::u32string span = code_points(planted.span);
        const std::size_t at = text.find(span);
        ASSERT_NE(at, std::u32string::npos) << planted.span;
        if (finding.rule == planted.rule && finding.start < at + span.size() && at < finding.end && !matched[i]) {
          matched[i] = hit = true;
          break;
        }
      }
      if (hit) {
        ++tallies[finding.rule].true_positives;
      } else {
        ++tallies[finding.rule].false_positives;
        std::printf("corpus: unplanted %s on \"%s\" in: %s\n", finding.rule.c_str(), finding.original.c_str(),
                    sentence.text);
      }
    }
    for (std::size_t i = 0; i < sentence.planted.size(); ++i) {
      if (matched[i]) continue;
      ++tallies[sentence.planted[i].rule].false_negatives;
      std::printf("corpus: missed %s on \"%s\" in: %s\n", sentence.planted[i].rule, sentence.planted[i].span,
                  sentence.text);
    }
  }

  for (const auto& [rule, tally] : tallies) {
    std::printf("corpus %-24s precision %.2f (%d/%d)  recall %.2f (%d/%d)\n", rule.c_str(), tally.precision(),
                tally.true_positives, tally.true_positives + tally.false_positives, tally.recall(),
                tally.true_positives, tally.true_positives + tally.false_negatives);
    auto floor = floors.find(rule);
    if (floor == floors.end()) {
      ADD_FAILURE() << "no recorded figures for " << rule;
      continue;
    }
    EXPECT_GE(tally.precision(), floor->second.precision) << rule;
    EXPECT_GE(tally.recall(), floor->second.recall) << rule;
  }
}

TEST(GrammarCorpus, PrecisionAndRecallPerRule) {
  GrammarAnalyzer analyzer(std::make_shared<EnglishChecker>(english_spelling_dictionary()));
  check_corpus(analyzer, kFloors);
}

// The analysis reads the dictionary set the phrase library installed: with
// the medical pack merged in, its clinical terms are no longer misspellings.
TEST(GrammarCorpus, InstalledMedicalPackRaisesSpellingPrecision) {
  test_support::ScratchDir packs;
  phrases::build_dictionary_set(packs.path(), std::vector<std::string>{phrases::kMedicalPackId}, true);
  GrammarAnalyzer analyzer(std::make_shared<EnglishChecker>(english_spelling_dictionary()),
                           installed_dictionary_engine());
  ASSERT_EQ(analyzer.current_engine().key, phrases::current_dictionary_set().generation);
  Floors floors = kFloors;
  floors["SpellCheck"] = {0.91, 1.0};
  check_corpus(analyzer, floors);
}

}  // namespace
}  // namespace murmex::text::grammar
