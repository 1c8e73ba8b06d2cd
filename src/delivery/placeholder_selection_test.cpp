#include "delivery/placeholder_selection.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_ui_automation.h"

namespace murmex::delivery {
namespace {

using platform::sim::SimUiAutomation;

// The focused control's patterns, opened the way the worker opens them.
struct Control {
  explicit Control(SimUiAutomation& uia) {
    session = uia.open_session(1000).value();
    element = session->focused_element().value();
    pattern = element->text_pattern().value();
    pattern2 = element->text_pattern2().value();
  }
  TextPatterns patterns() { return {*pattern, pattern2.get()}; }
  std::unique_ptr<platform::UiaSession> session;
  std::unique_ptr<platform::UiaElement> element;
  std::unique_ptr<platform::UiaTextPattern> pattern;
  std::unique_ptr<platform::UiaTextPattern2> pattern2;
};

std::u32string read(Control& c, RangeScope scope) {
  auto text = read_range_text(c.patterns(), scope, kMaxScopeChars);
  EXPECT_TRUE(text.ok()) << (text.ok() ? "" : text.error());
  return text.ok() ? *text : U"";
}

TEST(PlaceholderSelection, ScopesFollowTheSelectionOrTheCaret) {
  SimUiAutomation uia;
  uia.set_text("ab[x]cd", 2, 5);  // "[x]" selected
  Control c(uia);
  EXPECT_EQ(read(c, RangeScope::AfterCaret), U"cd");
  EXPECT_EQ(read(c, RangeScope::BeforeCaret), U"ab");
  EXPECT_EQ(read(c, RangeScope::WholeDocument), U"ab[x]cd");

  // A bare caret the selection does not report: pattern 2's caret range finds it.
  uia.set_caret_in_selection(false);
  uia.set_text("abcd", 1, 1);
  EXPECT_EQ(read(c, RangeScope::AfterCaret), U"bcd");
  EXPECT_EQ(uia.calls("GetCaretRange"), 1u);

  // Without pattern 2 only the whole document can be read.
  TextPatterns without{*c.pattern, nullptr};
  auto after = read_range_text(without, RangeScope::AfterCaret, kMaxScopeChars);
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error(), "no caret or selection");
  EXPECT_TRUE(read_range_text(without, RangeScope::WholeDocument, kMaxScopeChars).ok());
}

TEST(PlaceholderSelection, ReadsDecodeUtf16AndStopAtTheLimit) {
  SimUiAutomation uia;
  uia.set_text("a\xF0\x9F\x98\x80" "b", 0, 0);  // an emoji: a surrogate pair
  Control c(uia);
  EXPECT_EQ(read(c, RangeScope::WholeDocument), U"a\U0001F600b");
  // A limit that cuts the pair leaves an unpaired surrogate: U+FFFD.
  auto cut = read_range_text(c.patterns(), RangeScope::WholeDocument, 2);
  ASSERT_TRUE(cut.ok());
  EXPECT_EQ(*cut, U"a\uFFFD");
}

TEST(PlaceholderSelection, FailedCallsNameTheCallAndStatus) {
  struct Case {
    const char* call;
    RangeScope scope;
    const char* error;
  };
  const Case cases[] = {
      {"DocumentRange", RangeScope::WholeDocument, "DocumentRange: 0x80004005"},
      {"MoveEndpointByRange", RangeScope::AfterCaret, "MoveEndpointByRange: 0x80004005"},
      {"GetText", RangeScope::BeforeCaret, "GetText: 0x80004005"},
  };
  for (const auto& k : cases) {
    SimUiAutomation uia;
    uia.set_text("ab[x]", 1, 1);
    Control c(uia);
    uia.fail_call(k.call, 0x80004005);
    auto text = read_range_text(c.patterns(), k.scope, kMaxScopeChars);
    ASSERT_FALSE(text.ok()) << k.call;
    EXPECT_EQ(text.error(), k.error);
  }
  EXPECT_EQ(uia_call_error("Select", 0x5), "Select: 0x00000005");
}

TEST(PlaceholderSelection, PicksTheChosenOfEqualMarkersByCounting) {
  SimUiAutomation uia;
  uia.set_text("*** and *** or ***", 0, 0);
  Control c(uia);
  std::u32string text = read(c, RangeScope::WholeDocument);
  auto outcome = select_placeholder_range(c.patterns(), RangeScope::WholeDocument, text, {8, 11});
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(*outcome, Outcome::selected(3));
  EXPECT_EQ(uia.selection(), std::make_pair(std::size_t{8}, std::size_t{11}));
  EXPECT_EQ(uia.calls("FindText"), 2u);  // past the first blank, then the second one

  // A seven-character label.
  uia.set_text("x [label] y", 0, 0);
  text = read(c, RangeScope::WholeDocument);
  outcome = select_placeholder_range(c.patterns(), RangeScope::WholeDocument, text, {2, 9});
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(*outcome, Outcome::selected(7));
  EXPECT_EQ(describe(*outcome), "Selected { field_chars: 7 }");
}

TEST(PlaceholderSelection, AnswersNoFieldOrTheSelectError) {
  SimUiAutomation uia;
  uia.set_text("[a] [a]", 0, 0);
  Control c(uia);
  std::u32string text = read(c, RangeScope::WholeDocument);
  // A span that does not begin an occurrence of its own text (the search
  // resumes after the occurrence at 0 and skips it).
  auto outcome = select_placeholder_range(c.patterns(), RangeScope::WholeDocument, U"aaa", {1, 3});
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(*outcome, Outcome::no_field());
  // The control holds fewer occurrences than the text that was read.
  uia.set_text("[a]", 0, 0);
  outcome = select_placeholder_range(c.patterns(), RangeScope::WholeDocument, text, {4, 7});
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(*outcome, Outcome::no_field());
  uia.fail_call("Select", 0x80070005);
  outcome = select_placeholder_range(c.patterns(), RangeScope::WholeDocument, U"[a]", {0, 3});
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "Select: 0x80070005");
}

}  // namespace
}  // namespace murmex::delivery
