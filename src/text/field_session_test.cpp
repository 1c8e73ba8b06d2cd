#include "text/field_session.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_window_focus.h"

namespace murmex::text {
namespace {

struct SessionFixture {
  SessionFixture() {
    windows.open_window(1);
    windows.open_window(2);
    windows.set_focused_control(1, 10);
    windows.set_focused_control(2, 20);
    windows.set_foreground(1);
    flags.running = true;
    flags.mouse_input = true;
  }
  platform::sim::SimWindowFocus windows;
  TypedExpanderFlags flags;
  FieldSessionSlot slot;
};

TEST(FieldSession, StartsOnlyForTextWithAFieldWhileTheMonitorSeesInput) {
  SessionFixture f;
  f.slot.record_insertion("no fields here", f.windows, f.flags, 100);
  EXPECT_FALSE(f.slot.current());

  f.slot.record_insertion("Dose [mg] daily", f.windows, f.flags, 100);
  EXPECT_EQ(f.slot.current(), (FieldSession{U"Dose [mg] daily", 15, 15, 1, 10, 100}));

  f.flags.mouse_input = false;
  f.slot.record_insertion("Dose [mg]", f.windows, f.flags, 200);
  EXPECT_FALSE(f.slot.current());

  f.flags.mouse_input = true;
  f.windows.set_foreground(0);
  f.slot.record_insertion("Dose [mg]", f.windows, f.flags, 200);
  EXPECT_FALSE(f.slot.current());
}

TEST(FieldSession, InsertionIntoTheSameControlReplacesTheSelection) {
  SessionFixture f;
  f.slot.store(FieldSession{U"Dose [mg] daily", 5, 9, 1, 10, 100});
  f.slot.record_insertion("20 \u00b5g", f.windows, f.flags, 300);
  EXPECT_EQ(f.slot.current(), (FieldSession{U"Dose 20 \u00b5g daily", 10, 10, 1, 10, 300}));

  // Another control of the same window: a new session, or none without a field.
  f.windows.set_focused_control(1, 11);
  f.slot.record_insertion("plain", f.windows, f.flags, 400);
  EXPECT_FALSE(f.slot.current());
  f.slot.record_insertion("***", f.windows, f.flags, 400);
  EXPECT_EQ(f.slot.current(), (FieldSession{U"***", 3, 3, 1, 11, 400}));
}

TEST(FieldSession, LineBreaksAreOneCharacterHoweverTheyAreWritten) {
  struct Case {
    const char* what;
    const char* inserted;
    std::u32string model;
  };
  const Case cases[] = {
      {"CR LF", "a\r\n[x]\r\nb", U"a\n[x]\nb"},
      {"lone CR", "a\r[x]\rb", U"a\n[x]\nb"},
      {"LF", "a\n[x]\nb", U"a\n[x]\nb"},
      {"CR CR LF is two breaks", "a\r\r\n[x]", U"a\n\n[x]"},
      {"LF CR is two breaks", "a\n\r[x]", U"a\n\n[x]"},
      {"mixed, ending in CR", "***\r\nb\rc\n\r", U"***\nb\nc\n\n"},
  };
  for (const auto& c : cases) {
    SessionFixture f;
    f.slot.record_insertion(c.inserted, f.windows, f.flags, 1);
    const std::size_t end = c.model.size();
    EXPECT_EQ(f.slot.current(), (FieldSession{c.model, end, end, 1, 10, 1})) << c.what;
  }

  // Extending a session counts the same way: the caret lands after the one break.
  SessionFixture f;
  f.slot.store(FieldSession{U"[a] [b]", 0, 3, 1, 10, 1});
  f.slot.record_insertion("x\r\ny", f.windows, f.flags, 2);
  EXPECT_EQ(f.slot.current(), (FieldSession{U"x\ny [b]", 3, 3, 1, 10, 2}));
}

TEST(FieldSession, SizeLimit) {
  SessionFixture f;
  std::string big(kMaxFieldSessionChars - 3, 'x');
  f.slot.record_insertion(big + "***", f.windows, f.flags, 1);
  ASSERT_TRUE(f.slot.current());
  f.slot.record_insertion("y", f.windows, f.flags, 2);
  EXPECT_FALSE(f.slot.current());
  f.slot.record_insertion(big + "x***", f.windows, f.flags, 3);
  EXPECT_FALSE(f.slot.current());
}

// Whether a command may work on the session; field navigation drops one that
// is not valid (FieldJump.InvalidSessionsAndFailedTypingEndTheSession).
TEST(FieldSession, ValidityForACommand) {
  struct Case {
    const char* what;
    platform::WindowHandle foreground;
    platform::WindowHandle control;
    std::uint64_t now;
    bool valid;
  };
  const Case cases[] = {
      {"unchanged", 1, 10, 1000, true},
      {"ten minutes old", 1, 10, 1000 + kFieldSessionLifetimeMs, true},
      {"older than ten minutes", 1, 10, 1001 + kFieldSessionLifetimeMs, false},
      {"clock behind the stamp", 1, 10, 10, true},
      {"other window", 2, 20, 1000, false},
      {"other control", 1, 11, 1000, false},
      {"no foreground window", 0, 10, 1000, false},
  };
  const FieldSession session{U"[a]", 3, 3, 1, 10, 1000};
  for (const auto& c : cases) {
    EXPECT_EQ(session_valid(session, c.foreground, c.control, c.now), c.valid) << c.what;
  }
}

}  // namespace
}  // namespace murmex::text
