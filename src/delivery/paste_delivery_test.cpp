// Paste delivery of a finished dictation: every method's keys and waits on the
// manual clock, segments and field jumps, auto-submit, the clipboard copy,
// external scripts, failures, cancellation, usage and the overlay.
#include "delivery/paste_delivery.h"

#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "app_context/kv_store.h"
#include "common/channel.h"
#include "common/testing/log_capture.h"
#include "common/testing/test_files.h"
#include "common/unicode.h"
#include "common/utf8_path.h"
#include "text/delivery_plan.h"
#include "delivery/delivery_hooks.h"
#include "delivery/delivery_state.h"
#include "delivery/testing/delivery_app.h"
#include "settings/settings_service.h"
#include "text/phrase_notice.h"

namespace murmex::delivery {
namespace {

using namespace std::chrono_literals;
using platform::keys::kControl;
using platform::keys::kInsert;
using platform::keys::kLeftWin;
using platform::keys::kReturn;
using platform::keys::kShift;
using settings::PasteMethod;
using Kind = text::FieldJumpDirection::Kind;
using testing::DeliveryApp;
constexpr std::uint16_t kV = platform::keys::letter('v');
// The scripts' paths, absolute on every system (with a drive on Windows).
const std::string kScript = utf8_path(test_support::nowhere_path("/opt/paste.sh"));
const std::string kMissingScript = utf8_path(test_support::nowhere_path("/opt/missing.sh"));

struct Timed {
  std::int64_t ms;
  std::uint16_t vk;  // 0: a typed character
  bool down;
  bool operator==(const Timed&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Timed& t) {
  return out << "{" << t.ms << ", 0x" << std::hex << t.vk << std::dec << ", " << t.down << "}";
}

// Key transitions after `start`; typed characters are left out (their text
// shows in the field).
std::vector<Timed> key_timeline(const DeliveryApp& t, Clock::TimePoint start) {
  std::vector<Timed> out;
  for (const auto& key : t.keyboard->log())
    if (key.virtual_key != 0)
      out.push_back({std::chrono::duration_cast<std::chrono::milliseconds>(key.at - start).count(), key.virtual_key,
                     key.down});
  return out;
}

// Planned as the stop task plans it, with the stored settings or `snapshot`.
PasteRequest request(const DeliveryApp& t, std::string text,
                     std::shared_ptr<std::atomic<std::uint64_t>> counter = std::make_shared<std::atomic<std::uint64_t>>(4),
                     std::shared_ptr<const settings::AppSettings> snapshot = nullptr) {
  std::uint64_t words = 0;
  for (auto word : unicode::split_white_space(text)) words += word.empty() ? 0 : 1;
  const auto s = snapshot ? *snapshot : settings::get_settings(*t.app);
  auto phrases = t.ports().phrases();
  PasteRequest r{text::plan_delivery(text, *phrases, {.field_auto_jump = s.field_auto_jump, .trailing_space = s.append_trailing_space}),
                 phrases, t.clock->now(), [counter] { return counter->load(); }, 4, words};
  r.settings = std::move(snapshot);
  return r;
}

// Moves the manual clock forward one millisecond at a time while a delivery
// waits on a timer, until `delivering` has ended: the waits show up exactly in
// the key log, and none of them is slept through by the thread that posted it.
void run_until_ended(DeliveryApp& t, Task<void>& delivering) {
  // Real time only while nothing is due on the clock (a step on the pool);
  // the limit only guards against a hung delivery.
  for (int idle_rounds = 0; idle_rounds < 30'000;) {
    const bool due = t.clock->pending_timers() > 0;
    if (auto ended = delivering.wait_for(due ? Clock::Duration::zero() : Clock::Duration(1ms))) {
      ASSERT_TRUE(ended->ok()) << ended->error();
      return;
    }
    if (due) {
      t.clock->advance(1ms);
    } else {
      ++idle_rounds;
    }
  }
  FAIL() << "the delivery did not end";
}

// Delivers `r` from the test's thread, as the main thread does.
void paste(DeliveryApp& t, const PasteRequest& r) {
  auto delivering = paste_transcription(*t.app, t.ports(), r);
  run_until_ended(t, delivering);
}

TEST(PasteTranscription, DeliversByEachMethodWithItsKeysWaitsAutoSubmitAndClipboardCopy) {
  struct Case {
    PasteMethod method;
    std::vector<Timed> keys;  // with paste delay 60 ms, then auto-submit with Enter
    std::string field;
    std::size_t script_runs;
  };
  // A clipboard paste ends at 210 ms; the auto-submit waits 50 ms more.
  const std::vector<Timed> submit_after_paste = {{260, kReturn, true}, {260, kReturn, false}};
  auto with_submit = [&](std::vector<Timed> keys, std::int64_t at) {
    for (auto k : submit_after_paste) keys.push_back({at, k.vk, k.down});
    return keys;
  };
  const Case cases[] = {
      {PasteMethod::CtrlV,
       with_submit({{60, kControl, true}, {60, kV, true}, {60, kV, false}, {160, kControl, false}}, 260),
       "Hello there.\n", 0},
      {PasteMethod::ShiftInsert,
       with_submit({{60, kShift, true}, {60, kInsert, true}, {60, kInsert, false}, {160, kShift, false}}, 260),
       "Hello there.\n", 0},
      {PasteMethod::CtrlShiftV,
       with_submit({{60, kControl, true}, {60, kShift, true}, {60, kV, true}, {60, kV, false}, {160, kShift, false},
                    {160, kControl, false}},
                   260),
       "Hello there.\n", 0},
      {PasteMethod::Direct, with_submit({}, 50), "Hello there.\n", 0},
      {PasteMethod::None, {}, "", 0},
      {PasteMethod::ExternalScript, with_submit({}, 50), "\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(settings::to_name(c.method));
    DeliveryApp t;
    t.wire_shell();
    t.clipboard->set_contents({{{"image/png", "PNG"}}});
    t.launcher->script_program(kScript, [](const auto&) { return platform::sim::ScriptedRun{}; });
    t.change_settings([&](settings::AppSettings& s) {
      s.paste_method = c.method;
      s.paste_delay_ms = 60;
      s.auto_submit = true;
      s.append_trailing_space = false;
      s.clipboard_handling = settings::ClipboardHandling::CopyToClipboard;
      s.external_script_path = kScript;
    });
    // The settings' delayed write is done before the timeline starts: the
    // script runs on the pool, and the clock must not move under it.
    t.clock->advance(KeyValueStore::kWriteDelay);
    auto r = request(t, "Hello there.");
    auto start = t.clock->now();
    paste(t, r);
    EXPECT_EQ(key_timeline(t, start), c.keys);
    EXPECT_EQ(t.field->text(), c.field);
    // Whatever the method, the clipboard is left holding the whole text.
    EXPECT_EQ(t.clipboard->peek(), "Hello there.");
    ASSERT_EQ(t.launcher->runs().size(), c.script_runs);
    if (c.script_runs) {
      EXPECT_EQ(t.launcher->runs()[0].args, std::vector<std::string>{"Hello there."});
    }
    EXPECT_EQ(t.events->count(kPasteErrorEvent), 0u);
    ASSERT_EQ(t.shell->usage().size(), 1u);
    EXPECT_EQ(t.shell->usage()[0].words, 2u);
    EXPECT_EQ(t.shell->calls(), (std::vector<std::string>{"hide overlay", "tray idle"}));
    const auto& guard = t.state->synthetic_input;
    EXPECT_EQ(guard.counter(), 0);
    EXPECT_EQ(guard.ended_ms(), text::monotonic_ms(*t.clock));
  }
}

// The hotkey's Ctrl still held when the text is ready: the delivery waits
// for it to be let go, and typed in then with nothing of it let go or given
// back; held past the wait, the text and the Enter go out with it let go and
// given back around each.
TEST(PasteTranscription, TheTextWaitsForTheHotkeysCtrlAWhileThenGoesOutWithItLetGo) {
  constexpr std::uint16_t kLeftCtrl = platform::sim::vk::kLeftControl;
  struct Case {
    Clock::Duration let_go_after;
    std::int64_t typed_at;
    std::vector<Timed> keys;
    bool told_still_held;
  };
  const Case cases[] = {
      {395ms, 400, {{450, kReturn, true}, {450, kReturn, false}}, false},
      {5s,
       1500,
       {{1500, kLeftCtrl, false},
        {1500, kLeftCtrl, true},
        {1550, kLeftCtrl, false},
        {1550, kReturn, true},
        {1550, kReturn, false},
        {1550, kLeftCtrl, true}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::chrono::duration_cast<std::chrono::milliseconds>(c.let_go_after).count());
    DeliveryApp t;
    t.change_settings([](settings::AppSettings& s) {
      s.paste_method = PasteMethod::Direct;
      s.auto_submit = true;
      s.append_trailing_space = false;
    });
    t.input->press(kLeftCtrl);
    t.clock->schedule(c.let_go_after, [&] { t.input->release(kLeftCtrl); });
    log::ScopedCapture logs;
    const auto start = t.clock->now();
    paste(t, request(t, "Hello there."));
    EXPECT_EQ(t.field->text(), "Hello there.\n");
    EXPECT_TRUE(t.field->shortcuts().empty());
    EXPECT_EQ(key_timeline(t, start), c.keys);
    const auto log = t.keyboard->log();
    const auto first_typed = std::find_if(log.begin(), log.end(), [](const auto& key) { return key.virtual_key == 0; });
    ASSERT_NE(first_typed, log.end());
    EXPECT_EQ(first_typed->at - start, std::chrono::milliseconds(c.typed_at));
    EXPECT_EQ(logs->count("Modifier keys still held: the text goes out with them let go") > 0, c.told_still_held);
  }
}

// A dictation is delivered with the settings it stopped with, whatever is
// stored by the time its paste runs.
TEST(PasteTranscription, TheRequestsSettingsOutweighTheStoredOnes) {
  DeliveryApp t;
  t.wire_shell();
  t.change_settings([](settings::AppSettings& s) { s.paste_method = PasteMethod::None; });
  auto snapshot = settings::get_settings(*t.app);
  snapshot.paste_method = PasteMethod::Direct;
  snapshot.append_trailing_space = false;
  snapshot.auto_submit = false;
  paste(t, request(t, "Hello there.", std::make_shared<std::atomic<std::uint64_t>>(4),
                   std::make_shared<const settings::AppSettings>(snapshot)));
  EXPECT_EQ(t.field->text(), "Hello there.");
  // Without a snapshot the stored settings apply.
  paste(t, request(t, "Not typed."));
  EXPECT_EQ(t.field->text(), "Hello there.");
}

TEST(PasteTranscription, JumpsToTheFirstFieldOfAnInsertedPhraseBetweenTextSegments) {
  DeliveryApp t;
  t.wire_shell();
  t.use_phrases({{"fu", {"follow up"}, "Follow up in [weeks] weeks, check ***."}});
  t.change_settings([](settings::AppSettings& s) {
    s.paste_method = PasteMethod::Direct;
    s.field_auto_jump = true;
    s.append_trailing_space = true;
    s.auto_submit = true;
    s.clipboard_handling = settings::ClipboardHandling::CopyToClipboard;
  });
  log::ScopedCapture logs;
  paste(t, request(t, "see .fu then"));

  // The jump sits between the two text segments; the trailing space goes to
  // the last text and the dictated word after the phrase loses its space.
  EXPECT_EQ(t.field->text(), "see Follow up in [weeks] weeks, check ***.then ");
  // The phrase notice keeps the overlay up for its full show time.
  EXPECT_EQ(t.shell->calls(), (std::vector<std::string>{"jump first 2", "tray idle"}));
  t.clock->advance(text::kFieldNoticeShowTime);
  EXPECT_EQ(t.shell->calls(), (std::vector<std::string>{"jump first 2", "tray idle", "hide overlay"}));
  // No auto-submit with jumps; the copy has neither the space nor anything for the jump.
  EXPECT_TRUE(key_timeline(t, t.clock->now() - 1h).empty());
  EXPECT_EQ(t.clipboard->peek(), "see Follow up in [weeks] weeks, check ***.then");
  EXPECT_EQ(logs->count("Using paste method: Direct, delay: 60ms, field jumps: true"), 1u);
  ASSERT_EQ(t.shell->usage().size(), 1u);
  EXPECT_EQ(t.shell->usage()[0].phrase_ids.size(), 1u);
}

// Without a phrase library (the headless mode) dictation still expands: the
// starter phrases, and the spoken field commands of the stored settings.
TEST(PasteTranscription, WithoutALibraryTheStarterPhrasesAndTheStoredFieldCommandsApply) {
  struct Case {
    const char* text;
    std::vector<std::string> next_commands;  // empty: the defaults
    std::string field;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"insert thanks", {}, "Thank you for your help.", {}},
      {"see .callback", {}, "see I will call you back as soon as I can.", {}},
      {"insert signature next field Dr Smith", {},
       "Kind regards,\n[Your Name]\n[Your Title]Dr Smith", {"jump next"}},
      {"insert follow-up visit previous blank", {}, "Follow-up visit. Patient seen and examined.",
       {"jump previous"}},
      {"insert questions onward", {"onward"}, "Please let me know if you have any questions.", {"jump next"}},
      {"next field", {"onward"}, "next field", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    DeliveryApp t;
    t.wire_shell();
    t.change_settings([&](settings::AppSettings& s) {
      s.append_trailing_space = false;
      if (!c.next_commands.empty()) s.field_next_commands = c.next_commands;
    });
    paste(t, request(t, c.text));
    EXPECT_EQ(t.field->text(), c.field);
    auto calls = t.shell->calls();
    calls.erase(std::remove_if(calls.begin(), calls.end(),
                               [](const std::string& call) { return call == "hide overlay" || call == "tray idle"; }),
                calls.end());
    EXPECT_EQ(calls, c.calls);
    ASSERT_EQ(t.shell->usage().size(), 1u);
    EXPECT_TRUE(t.shell->usage()[0].phrase_ids.empty());  // starter phrases have no library ids
  }
}

TEST(PasteSegments, AutoJumpsTrimTheFollowingTextAndOnlyJumpsSplitSegments) {
  using text::ExpansionPiece;
  text::PhraseExpansion pieces = {
      {std::nullopt, std::nullopt, "a", false},
      {3, std::nullopt, " [x] and ***", true},
      {std::nullopt, text::FieldJumpDirection{Kind::Next, 0}, "", false},
      {std::nullopt, std::nullopt, "  ", false},
      {std::nullopt, std::nullopt, " b", false},
      {4, std::nullopt, " plain", true},
      {std::nullopt, std::nullopt, " c", false},
  };
  auto jumped = insert_auto_field_jumps(pieces);
  // The jump of the phrase comes first; a jump piece keeps the trim pending; an
  // all-space piece is dropped and ends it.
  text::PhraseExpansion expected = {
      pieces[0],
      pieces[1],
      {std::nullopt, text::FieldJumpDirection{Kind::FirstOfInsert, 2}, "", false},
      pieces[2],
      pieces[4],
      pieces[5],
      pieces[6],
  };
  EXPECT_EQ(jumped, expected);
  EXPECT_EQ(collect_inserted_phrase_ids(jumped), (std::vector<std::int64_t>{3, 4}));
  EXPECT_EQ(join_expansion_text(jumped), "a [x] and *** b plain c");
  EXPECT_EQ(build_paste_segments(jumped),
            (std::vector<text::PasteSegment>{{std::string("a [x] and ***")},
                                             {text::FieldJumpDirection{Kind::FirstOfInsert, 2}},
                                             {text::FieldJumpDirection{Kind::Next, 0}},
                                             {std::string(" b plain c")}}));
}

TEST(PasteTranscription, FailuresEndDeliveryEmitPasteErrorAndCountUsageWithoutPhrases) {
  struct Case {
    const char* name;
    bool initialize_input;
    std::function<void(DeliveryApp&, settings::AppSettings&)> setup;
    std::string error;
    std::string field;
    std::string text = "Hello there.";
  };
  const Case cases[] = {
      {"no input synthesis, even for None", false,
       [](DeliveryApp&, settings::AppSettings& s) { s.paste_method = PasteMethod::None; },
       "Input synthesis state is not initialized", ""},
      {"script path missing", true,
       [](DeliveryApp&, settings::AppSettings& s) {
         s.paste_method = PasteMethod::ExternalScript;
         s.external_script_path = std::nullopt;
       },
       "External script path is not configured", ""},
      {"script fails, its output redacted", true,
       [](DeliveryApp& t, settings::AppSettings& s) {
         s.paste_method = PasteMethod::ExternalScript;
         s.external_script_path = kScript;
         t.launcher->script_program(kScript, [](const auto&) {
           return platform::sim::ScriptedRun{2, "", " ab\xff\n", {}};
         });
       },
       "External script '" + kScript +
           "' failed with exit code Some(2). stderr: [redacted: 3 chars], stdout: "
           "[redacted: 0 chars]",
       ""},
      {"script output shown with content logging", true,
       [](DeliveryApp& t, settings::AppSettings& s) {
         s.paste_method = PasteMethod::ExternalScript;
         s.external_script_path = kScript;
         s.log_content = true;
         t.launcher->script_program(kScript, [](const auto&) {
           return platform::sim::ScriptedRun{1, " out ", "no target\n", {}};
         });
       },
       "External script '" + kScript + "' failed with exit code Some(1). stderr: no target, stdout: out", ""},
      {"script hangs", true,
       [](DeliveryApp& t, settings::AppSettings& s) {
         s.paste_method = PasteMethod::ExternalScript;
         s.external_script_path = kScript;
         t.launcher->script_program(kScript, [](const auto&) {
           return platform::sim::ScriptedRun{0, "", "", std::chrono::hours(1)};
         });
       },
       "External script '" + kScript +
           "' did not finish within 10 s and was stopped. stderr: [redacted: 0 chars], "
           "stdout: [redacted: 0 chars]",
       ""},
      {"script cannot start", true,
       [](DeliveryApp&, settings::AppSettings& s) {
         s.paste_method = PasteMethod::ExternalScript;
         s.external_script_path = kMissingScript;
       },
       "Failed to execute external script '" + kMissingScript + "': No such file or directory (os error 2)", ""},
      {"text holding a NUL", true,
       [](DeliveryApp& t, settings::AppSettings& s) {
         s.paste_method = PasteMethod::ExternalScript;
         s.external_script_path = kScript;
         t.launcher->script_program(kScript, [](const auto&) { return platform::sim::ScriptedRun{}; });
       },
       "External script '" + kScript + "' was not run: the text holds a NUL character and cannot be passed whole", "",
       std::string("Hello\0there.", 12)},
      {"typing fails", true,
       [](DeliveryApp& t, settings::AppSettings& s) {
         s.paste_method = PasteMethod::Direct;
         t.keyboard->fail_call(1, "blocked");
       },
       "Failed to send text directly: blocked", ""},
      {"auto-submit fails and releases its modifier", true,
       [](DeliveryApp& t, settings::AppSettings& s) {
         s.paste_method = PasteMethod::Direct;
         s.auto_submit = true;
         s.auto_submit_key = settings::AutoSubmitKey::CtrlEnter;
         t.keyboard->fail_when([](std::string_view call, std::uint16_t vk) -> std::optional<std::string> {
           if (call == "press" && vk == kReturn) return "stuck";
           return std::nullopt;
         });
       },
       "Failed to press Return key: stuck", "Hello there."},
      {"clipboard copy fails", true,
       [](DeliveryApp& t, settings::AppSettings& s) {
         s.paste_method = PasteMethod::Direct;
         s.clipboard_handling = settings::ClipboardHandling::CopyToClipboard;
         t.clipboard->fail_writes(true);
       },
       "Failed to copy to clipboard: the clipboard is in use by another program", "Hello there."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeliveryApp t(c.initialize_input);
    t.wire_shell();
    t.change_settings([&](settings::AppSettings& s) { c.setup(t, s); });
    log::ScopedCapture logs;
    paste(t, request(t, c.text));
    EXPECT_EQ(logs->count("Failed to paste transcription: " + c.error), 1u);
    ASSERT_EQ(t.events->count(kPasteErrorEvent), 1u);
    EXPECT_EQ(t.events->named(kPasteErrorEvent)[0].payload_json, "null");
    EXPECT_EQ(t.field->text(), c.field);
    ASSERT_EQ(t.shell->usage().size(), 1u);
    EXPECT_TRUE(t.shell->usage()[0].phrase_ids.empty());
    EXPECT_EQ(t.keyboard->held(), std::set<std::uint16_t>{});
    EXPECT_EQ(t.state->synthetic_input.counter(), 0);
  }
}

TEST(PasteTranscription, TheScriptRunsOffTheCallingThreadOneDeliveryAfterAnother) {
  DeliveryApp t;
  t.wire_shell();
  t.change_settings([](settings::AppSettings& s) {
    s.paste_method = PasteMethod::ExternalScript;
    s.external_script_path = kScript;
    s.append_trailing_space = false;
  });
  // Each run waits until the test lets it end.
  auto [release, released] = channel<bool>();
  std::mutex mutex;
  std::vector<std::pair<std::string, std::thread::id>> runs;
  t.launcher->script_program(kScript, [&, released = &released](const std::vector<std::string>& args) {
    {
      std::lock_guard lock(mutex);
      runs.emplace_back(args.at(0), std::this_thread::get_id());
    }
    (void)released->recv_timeout(30s);  // a safety net against a hung test
    return platform::sim::ScriptedRun{};
  });

  // Both calls come back while the first script still runs, and the first
  // delivery keeps what its caller gave it to hold until the script ended.
  auto first_request = request(t, "first");
  auto held = std::make_shared<int>(1);
  std::weak_ptr<int> watch = held;
  first_request.held_while_delivering = std::move(held);
  auto first = paste_transcription(*t.app, t.ports(), first_request);
  first_request.held_while_delivering.reset();
  auto second = paste_transcription(*t.app, t.ports(), request(t, "second"));
  EXPECT_FALSE(first.wait_for(0ms).has_value());
  EXPECT_FALSE(watch.expired());
  release.send(true);
  release.send(true);
  ASSERT_TRUE(first.wait().ok());
  ASSERT_TRUE(second.wait().ok());
  EXPECT_TRUE(watch.expired());

  std::lock_guard lock(mutex);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].first, "first");
  EXPECT_EQ(runs[1].first, "second");
  for (const auto& run : runs) EXPECT_NE(run.second, std::this_thread::get_id());
  EXPECT_EQ(t.shell->usage().size(), 2u);
  EXPECT_EQ(t.shell->calls(), (std::vector<std::string>{"hide overlay", "tray idle", "hide overlay", "tray idle"}));
  EXPECT_EQ(t.state->synthetic_input.counter(), 0);
}

// The posting thread (the main thread, whose loop draws the overlay) gets
// back at once and is never made to wait; a second dictation's paste posted
// while the first still waits between its steps starts after the first one
// gave the user's clipboard back, and the facility stays the first paste's
// until then, so live typing cannot slip its keys or clipboard in between.
TEST(PasteTranscription, WaitsOnTimersSoThePosterGoesOnAndPastesTakeTurns) {
  DeliveryApp t;
  const platform::ClipboardContents image{{{"image/png", "PNG"}}};
  t.clipboard->set_contents(image);
  t.change_settings([](settings::AppSettings& s) {
    s.paste_method = PasteMethod::CtrlV;
    s.paste_delay_ms = 60;
    s.append_trailing_space = false;
  });
  const auto start = t.clock->now();
  auto first = paste_transcription(*t.app, t.ports(), request(t, "first"));
  EXPECT_FALSE(first.wait_for(0ms).has_value());
  EXPECT_EQ(t.clipboard->peek(), "first");
  EXPECT_TRUE(t.keyboard->log().empty());  // Ctrl+V waits for the paste delay

  auto second = paste_transcription(*t.app, t.ports(), request(t, "second"));
  EXPECT_FALSE(second.wait_for(0ms).has_value());
  EXPECT_EQ(t.clipboard->peek(), "first");

  std::atomic<std::int64_t> live_got_it_at{-1};
  std::thread live([&] {
    auto session = t.state->input_synthesis.lock();
    live_got_it_at.store(std::chrono::duration_cast<std::chrono::milliseconds>(t.clock->now() - start).count());
  });
  run_until_ended(t, first);
  run_until_ended(t, second);
  live.join();

  EXPECT_EQ(key_timeline(t, start), (std::vector<Timed>{{60, kControl, true},
                                                        {60, kV, true},
                                                        {60, kV, false},
                                                        {160, kControl, false},
                                                        {270, kControl, true},
                                                        {270, kV, true},
                                                        {270, kV, false},
                                                        {370, kControl, false}}));
  EXPECT_EQ(t.field->text(), "firstsecond");
  EXPECT_EQ(t.clipboard->contents(), image);
  EXPECT_GE(live_got_it_at.load(), 210);
  EXPECT_EQ(t.state->synthetic_input.counter(), 0);
}

TEST(PasteTranscription, AFailedSegmentDropsTheRestOfTheDelivery) {
  DeliveryApp t;
  t.wire_shell();
  t.use_phrases({{"fu", {"follow up"}, "Follow up in [weeks]."}});
  t.change_settings([](settings::AppSettings& s) {
    s.paste_method = PasteMethod::CtrlV;
    s.paste_delay_ms = 0;
    s.field_auto_jump = true;
  });
  // The first paste goes through; the second segment's V key is refused.
  int clicks = 0;
  t.keyboard->fail_when([&](std::string_view call, std::uint16_t vk) -> std::optional<std::string> {
    if (call == "click" && vk == kV && ++clicks == 2) return "denied";
    return std::nullopt;
  });
  t.track_field_sessions();
  // The jump types its keys into the field session, sleeping between them.
  const auto r = request(t, "see .fu then more");
  t.run_on_clock([&] { paste(t, r); });
  EXPECT_EQ(t.field->text(), "see Follow up in [weeks].");
  EXPECT_EQ(t.field->text().substr(std::min(t.field->anchor(), t.field->caret()), 7), "[weeks]");
  EXPECT_EQ(t.shell->calls(), (std::vector<std::string>{"jump first 1", "tray idle"}));
  EXPECT_EQ(t.events->count(kPasteErrorEvent), 1u);
  EXPECT_EQ(t.clipboard->peek(), "then more");  // left for the user to paste by hand
  EXPECT_FALSE(t.state->field_session.current().has_value());
}

TEST(DeliveryPorts, AMissingPortIsNamedBeforeAnythingIsDelivered) {
  DeliveryApp t;
  struct Case {
    const char* name;
    std::function<void(DeliveryPorts&)> drop;
    std::string error;
  };
  const std::string shell = "delivery has no recording overlay and tray to reset";
  const Case cases[] = {
      {"overlay", [](DeliveryPorts& p) { p.overlay_and_tray.hide_recording_overlay = {}; }, shell},
      {"overlay state", [](DeliveryPorts& p) { p.overlay_and_tray.overlay_state = {}; }, shell},
      {"tray", [](DeliveryPorts& p) { p.overlay_and_tray.set_tray_idle = {}; }, shell},
      {"usage", [](DeliveryPorts& p) { p.usage = nullptr; }, "delivery has no usage recorder"},
      {"phrases", [](DeliveryPorts& p) { p.phrases = {}; }, "delivery has no phrase source"},
      {"state", [](DeliveryPorts& p) { p.state = nullptr; }, "delivery has no delivery state"},
  };
  EXPECT_TRUE(check_ports(t.ports()).ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ports = t.ports();
    c.drop(ports);
    auto checked = check_ports(ports);
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error(), c.error);
  }
}

TEST(PasteTranscription, ACancelledOperationDeliversNothingAndHidesTheOverlayAtOnce) {
  DeliveryApp t;
  t.wire_shell();
  t.state->phrase_notice.last_field_notice_ms = text::wall_clock_ms(*t.app) - 1000;
  auto counter = std::make_shared<std::atomic<std::uint64_t>>(4);
  auto r = request(t, "Hello", counter);
  counter->fetch_add(1);
  paste(t, r);
  EXPECT_EQ(t.field->text(), "");
  EXPECT_TRUE(t.keyboard->log().empty());
  EXPECT_TRUE(t.shell->usage().empty());
  EXPECT_EQ(t.shell->calls(), (std::vector<std::string>{"hide overlay", "tray idle"}));
}

TEST(PasteTranscription, APhraseNoticeKeepsTheOverlayUpUnlessTheOverlayMovesOn) {
  for (bool overlay_changes : {false, true}) {
    SCOPED_TRACE(overlay_changes);
    DeliveryApp t;
    t.wire_shell();
    t.change_settings([](settings::AppSettings& s) { s.paste_method = PasteMethod::None; });
    t.state->phrase_notice.last_field_notice_ms = text::wall_clock_ms(*t.app) - 1000;
    paste(t, request(t, "Hello"));
    EXPECT_EQ(t.shell->calls(), std::vector<std::string>{"tray idle"});
    t.clock->advance(2999ms);
    EXPECT_EQ(t.shell->calls().size(), 1u);
    if (overlay_changes) t.shell->overlay_state.fetch_add(1);
    t.clock->advance(1ms);
    std::vector<std::string> expected = {"tray idle"};
    if (!overlay_changes) expected.push_back("hide overlay");
    EXPECT_EQ(t.shell->calls(), expected);
  }
}

}  // namespace
}  // namespace murmex::delivery
