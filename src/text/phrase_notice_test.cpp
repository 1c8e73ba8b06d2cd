#include "text/phrase_notice.h"

#include <gtest/gtest.h>

#include "text/testing/text_app.h"

namespace murmex::text {
namespace {

using testing::TextApp;

ExpansionPiece phrase(std::string text, std::int64_t id) { return {id, std::nullopt, std::move(text), true}; }
ExpansionPiece words(std::string text) { return {std::nullopt, std::nullopt, std::move(text), false}; }

PhraseSet labelled() {
  PhraseSet set;
  set.labels = {{"Exam normal.", ".exam"}, {"Return in [days] days, sooner if ***.", ".ret"}};
  return set;
}

std::uint64_t now_ms(const TextApp& t) { return wall_clock_ms(*t.app); }

TEST(PhraseNotice, AnnouncesTheLastInsertedPhraseWithItsFields) {
  TextApp t;
  PhraseNoticeState state;
  emit_phrase_inserted(*t.app, state,
                       {phrase(" Exam normal.", 1), words(" then"), phrase(" Return in [days] days, sooner if ***.", 2),
                        phrase("  \n ", 3)},
                       labelled());
  auto sent = t.events->named(kPhraseInsertedEvent);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].payload_json, R"({"label":".ret","fields":2})");
  EXPECT_EQ(sent[0].target, platform::EventTarget::window(kRecordingOverlayLabel));
  EXPECT_EQ(state.last_field_notice_ms.load(), now_ms(t));
}

TEST(PhraseNotice, PhraseWithoutFieldsLeavesTheNoticeTimeAlone) {
  TextApp t;
  PhraseNoticeState state;
  state.last_field_notice_ms = 5;
  emit_phrase_inserted(*t.app, state, {phrase("Exam normal.", 1), words(" ok")}, labelled());
  emit_phrase_inserted(*t.app, state, {phrase("Unlabelled [x]", 1)}, PhraseSet{});
  auto sent = t.events->named(kPhraseInsertedEvent);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].payload_json, R"({"label":".exam","fields":0})");
  EXPECT_EQ(sent[1].payload_json, R"({"label":null,"fields":1})");
  EXPECT_EQ(state.last_field_notice_ms.load(), now_ms(t));
}

TEST(PhraseNotice, NothingToAnnounceOrOverlayOff) {
  TextApp t;
  PhraseNoticeState state;
  emit_phrase_inserted(*t.app, state, {words("plain [x]"), phrase(" \t", 1)}, labelled());
  emit_phrase_inserted(*t.app, state, {}, labelled());
  state.overlay_on = false;
  emit_phrase_inserted(*t.app, state, {phrase("[a] [b]", 1)}, labelled());
  EXPECT_EQ(t.events->count(kPhraseInsertedEvent), 0u);
  EXPECT_EQ(state.last_field_notice_ms.load(), 0u);

  // A sink that fails changes nothing for the caller.
  state.overlay_on = true;
  t.events->fail_with("window gone");
  emit_phrase_inserted(*t.app, state, {phrase("[a]", 1)}, labelled());
  EXPECT_EQ(state.last_field_notice_ms.load(), now_ms(t));
}

TEST(PhraseNotice, OverlayHoldKeepsTheNoticeUpForFourSeconds) {
  PhraseNoticeState state;
  EXPECT_EQ(state.take_overlay_hold(10'000).count(), 0);
  state.last_field_notice_ms = 10'000;
  EXPECT_EQ(state.take_overlay_hold(11'500).count(), 2500);
  EXPECT_EQ(state.last_field_notice_ms.load(), 0u);
  state.last_field_notice_ms = 10'000;
  EXPECT_EQ(state.take_overlay_hold(14'000).count(), 0);
  state.last_field_notice_ms = 10'000;
  EXPECT_EQ(state.take_overlay_hold(9'000).count(), 5000);
}

}  // namespace
}  // namespace murmex::text
